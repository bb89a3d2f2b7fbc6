#include "src/main/installer_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ovela::shell {
namespace {

TEST(InstallerName, SanitisedOrRefused) {
    const std::string allowed128 = std::string(124, 'a') + ".exe";
    const std::string allowed129 = std::string(125, 'a') + ".exe";
    const struct {
        std::string filename;
        std::string expected;  // the file name, or the error text
        bool ok;
    } cases[] = {
        {"C:\\Users\\me\\Downloads\\My Setup (2).EXE", "MySetup2.EXE", true},
        {"My Setup (2).EXE", "MySetup2.EXE", true},
        {"../../x.exe", "x.exe", true},
        {"a\\b/c\\setup.msi", "setup.msi", true},
        {"downloads/", "bad installer name", false},
        {"downloads\\", "bad installer name", false},
        {"", "bad installer name", false},
        {"...", "bad installer name", false},
        {"()!", "bad installer name", false},
        {".exe", "unsupported installer kind", false},
        {"setup..exe.", "setup..exe", true},
        {"..setup.deb..", "setup.deb", true},
        {allowed128, allowed128, true},
        {allowed129, "bad installer name", false},
        // Dropped characters do not count towards the limit.
        {std::string(40, ' ') + allowed128 + std::string(40, '#'), allowed128, true},
        {"update.zip", "unsupported installer kind", false},
        {"setup.exe.zip", "unsupported installer kind", false},
        {"SETUP.MSI", "SETUP.MSI", true},
        {"Tool-1.2_x86.AppImage", "Tool-1.2_x86.AppImage", true},
        {"tool.deb", "tool.deb", true},
        {"n\xc3\xa4me.exe", "nme.exe", true},  // non-ASCII letters are dropped
        {"\xd9\x86\xd8\xb5\xd8\xa8.exe", "unsupported installer kind", false},
        {"setup.e xe", "setup.exe", true},
        {"setup.exe\n", "setup.exe", true},
    };
    for (const auto& c : cases) {
        const auto name = sanitize_installer_name(c.filename);
        if (c.ok) {
            ASSERT_TRUE(name.has_value()) << c.filename << ": " << name.error();
            EXPECT_EQ(*name, c.expected) << c.filename;
        } else {
            ASSERT_FALSE(name.has_value()) << c.filename << " gave " << *name;
            EXPECT_EQ(name.error(), c.expected) << c.filename;
        }
    }
}

TEST(InstallerKind, ChosenByTheLowerCasedEnding) {
    const struct {
        const char* name;
        InstallerKind kind;
    } cases[] = {
        {"Setup.exe", InstallerKind::Cmd},
        {"SETUP.EXE", InstallerKind::Cmd},
        {"a.mSi", InstallerKind::Cmd},
        {"Tool.AppImage", InstallerKind::Direct},
        {"tool.APPIMAGE", InstallerKind::Direct},
        {"tool_1.0.deb", InstallerKind::XdgOpen},
        {"tool.exe.deb", InstallerKind::XdgOpen},
        {"tool.appimage.zip", InstallerKind::XdgOpen},
        {"exe", InstallerKind::XdgOpen},
        {"appimage", InstallerKind::XdgOpen},
        {"", InstallerKind::XdgOpen},
    };
    for (const auto& c : cases) EXPECT_EQ(installer_kind(c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace ovela::shell
