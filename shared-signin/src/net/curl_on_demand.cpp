// libcurl loaded when the sign-in client first uses it, instead of when the program starts:
// most starts send no request, and libcurl brings its TLS, SSH and directory libraries along,
// each to be loaded, relocated and kept in memory by the shell's process. The shell's programs
// link this in place of libcurl; every function here forwards to libcurl's own. When libcurl
// cannot be loaded, the client gets the answers of a libcurl that cannot make a handle, and
// every request fails as not sent.
//
// Only the functions the client calls are here; one added to the client without a match here
// is taken from libcurl itself by the linker, which then loads it at start as before.
#define CURL_DISABLE_TYPECHECK  // the functions are defined here, not called through macros
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

template <class F>
void look_up(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
}

Curl load() {
    // Kept open for the rest of the process, like a library linked at start.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return {};
    Curl found;
    look_up(library, "curl_global_init", found.global_init);
    look_up(library, "curl_easy_init", found.easy_init);
    look_up(library, "curl_easy_cleanup", found.easy_cleanup);
    look_up(library, "curl_easy_setopt", found.easy_setopt);
    look_up(library, "curl_easy_getinfo", found.easy_getinfo);
    look_up(library, "curl_multi_init", found.multi_init);
    look_up(library, "curl_multi_cleanup", found.multi_cleanup);
    look_up(library, "curl_multi_add_handle", found.multi_add_handle);
    look_up(library, "curl_multi_remove_handle", found.multi_remove_handle);
    look_up(library, "curl_multi_perform", found.multi_perform);
    look_up(library, "curl_multi_poll", found.multi_poll);
    look_up(library, "curl_multi_info_read", found.multi_info_read);
    look_up(library, "curl_slist_append", found.slist_append);
    look_up(library, "curl_slist_free_all", found.slist_free_all);
    // All or nothing: a library that lacks one of them is not the libcurl this was built for.
    const bool complete = found.global_init && found.easy_init && found.easy_cleanup &&
                          found.easy_setopt && found.easy_getinfo && found.multi_init &&
                          found.multi_cleanup && found.multi_add_handle &&
                          found.multi_remove_handle && found.multi_perform && found.multi_poll &&
                          found.multi_info_read && found.slist_append && found.slist_free_all;
    return complete ? found : Curl{};
}

const Curl& curl() {
    static const Curl loaded = load();
    return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return curl().global_init ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() { return curl().easy_init ? curl().easy_init() : nullptr; }

void curl_easy_cleanup(CURL* handle) {
    if (curl().easy_cleanup) curl().easy_cleanup(handle);
}

// The value's type follows from the option's number, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().easy_setopt) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl().easy_setopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = curl().easy_setopt(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Function = void (*)();
        result = curl().easy_setopt(handle, option, va_arg(args, Function));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = curl().easy_setopt(handle, option, va_arg(args, curl_off_t));
    } else {
        result = curl().easy_setopt(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().easy_getinfo) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return curl().easy_getinfo(handle, info, out);
}

CURLM* curl_multi_init() { return curl().multi_init ? curl().multi_init() : nullptr; }

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return curl().multi_cleanup ? curl().multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return curl().multi_add_handle ? curl().multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return curl().multi_remove_handle ? curl().multi_remove_handle(multi, handle)
                                      : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return curl().multi_perform ? curl().multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned extra_count, int timeout_ms,
                          int* ready) {
    return curl().multi_poll ? curl().multi_poll(multi, extra, extra_count, timeout_ms, ready)
                             : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    return curl().multi_info_read ? curl().multi_info_read(multi, left) : nullptr;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().slist_append ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().slist_free_all) curl().slist_free_all(list);
}

}  // extern "C"
