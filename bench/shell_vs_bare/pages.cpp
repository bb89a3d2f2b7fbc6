/*
 * Builds the self-running HTML pages for the measurements. The load page and the round-trip page
 * are fixed texts, while the hand-over page is put together per call from the piece count and size
 * in the header. In the pages that serve both sides, the script awaits an answer and compares it
 * with what that side should give, so the timing and the check come from the same calls.
 */
#include "bench/shell_vs_bare/pages.hpp"

namespace ovela::bench {

const char* const LOAD_PAGE = R"(<!doctype html><html><body><script>
addEventListener('load', () => fetch('/loaded', {method: 'POST', body: 'x'}));
</script></body></html>)";

// Every answer is checked (the shell's command answers null, the bare handler the text's
// length), so a run whose calls failed cannot pass for a fast one.
const char* const ROUND_TRIP_PAGE = R"(<!doctype html><html><body><script>
const shell = new URLSearchParams(location.search).get('mode') === 'shell';
const call = shell ? (args) => window.__OVELA_SHELL__.invoke('ovela_app_ready', args)
                   : (args) => window.webkit.messageHandlers.bare.postMessage(args);
const plain = shell ? {} : 'x';
const wanted = shell ? null : 1;
let failures = 0, firstError = '';
async function one() {
  try {
    const answer = await call(plain);
    if (answer !== wanted) { failures++; firstError = firstError || 'answer ' + JSON.stringify(answer); }
  } catch (error) {
    failures++;
    firstError = firstError || String(error);
  }
}
async function run() {
  for (let i = 0; i < 10000; i++) await one();
  await call({mark: 'in-flight'});
  let next = 0;
  const total = 16000;
  async function worker() { while (next < total) { next++; await one(); } }
  await Promise.all(Array.from({length: 16}, worker));
  call({mark: 'done', calls: total, failures: failures, error: firstError});
}
addEventListener('load', () => run());
</script></body></html>)";

std::string handover_page(bool shell) {
    // The script builds 256 blocks of 4096 characters, each character masked to 0..255 because
    // btoa rejects anything higher. For piece i the first three characters are replaced by bytes
    // made from i, so piece 5 starts with 5, 0, 155 and its length stays SIZE.
    std::string text =
        "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
        "function report(r){return fetch('/report?r='+encodeURIComponent(JSON.stringify(r)));}\n"
        "const N=" +
        std::to_string(HANDOVER_PIECES) + ", SIZE=" + std::to_string(HANDOVER_PIECE_BYTES) +
        ";\n"
        // Every piece is a string of its own, made before the clock starts: neither side may
        // meet a text it has seen before (a cached hash, an atom).
        "const parts=[]; for(let i=0;i<SIZE;i+=4096){let s='';"
        "for(let k=0;k<4096;k++)s+=String.fromCharCode((i+k)*7919&255);parts.push(s);}\n"
        "const raw=parts.join('');\n"
        "const pieces=[]; for(let i=0;i<N;i++)"
        "pieces.push(btoa(String.fromCharCode(i&255,(i>>8)&255,(i*31)&255)+raw.slice(3)));\n";
    // The begin command is awaited before t0, so only the chunks are timed. The last chunk's
    // answer must equal the whole size, 64 * 1048576 = 67108864 bytes.
    if (shell) {
        text +=
            "(async function(){const api=window.__OVELA_SHELL__;\n"
            "await api.invoke('ovela_update_begin',{filename:'bench.deb',total:N*SIZE});\n"
            "let received=0; const t0=performance.now();\n"
            "for(let i=0;i<N;i++) received=await "
            "api.invoke('ovela_update_chunk',{data:pieces[i]});\n"
            "const ms=performance.now()-t0;\n"
            "await report({ms:ms, ok:received===N*SIZE});\n"
            "})().catch(function(e){report({error:String(e)});});\n";
    } else {
        // Here the answer is compared with the length of the base64 text, not of the bytes:
        // 1048576 bytes become 1398104 characters. One wrong length makes ok false for the whole
        // run.
        text +=
            "(async function(){const h=window.webkit.messageHandlers.bare;\n"
            "let ok=true; const t0=performance.now();\n"
            "for(let i=0;i<N;i++) if(await h.postMessage(pieces[i])!==pieces[i].length) ok=false;\n"
            "const ms=performance.now()-t0;\n"
            "await report({ms:ms, ok:ok});\n"
            "})().catch(function(e){report({error:String(e)});});\n";
    }
    return text + "</script></body></html>";
}

}  // namespace ovela::bench
