// The desktop services on the headless backend: the bookmark files (read
// back byte for byte and by Python's plistlib), their names, and what the
// other services hand to the platform.
#include "BridgeTestUtil.h"
#include "ChildProcess.h"
#include "DesktopText.h"
#include "platform/WebAddress.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>

using bridgetest::N;
using bridgetest::Page;
using bridgetest::S;
using testsupport::ReadFile;
namespace fs = std::filesystem;

namespace {

// The URL a property-list reader finds in the file.
std::string PlistURL(const fs::path& file)
{
    // Standard error is merged into the output, so a file plistlib cannot parse yields an error
    // text that fails the comparison; if popen fails the result is empty.
    std::string cmd = "python3 -c \"import plistlib, sys; "
                      "sys.stdout.write(plistlib.load(open(sys.argv[1], 'rb'))['URL'])\" '" +
                      file.string() + "' 2>&1";
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Every file under root, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root)
{
    // Directories are skipped, and a set makes the comparison independent of iteration order.
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory())
            files.insert(fs::relative(e.path(), root).string());
    return files;
}

// A page whose program lies in root/app/ and whose desktop folder is
// root/home/Desktop.
class BridgeDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own fresh root, removed again in TearDown.
        char tmpl[] = "/tmp/rilo-desktop-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_root = tmpl;
        fs::create_directories(Desktop());
        fs::create_directories(m_root / "app");
        // The program folder is passed with a trailing slash; relative paths such as
        // "MacHtml/QuickStart.pdf" are expected to resolve under it.
        m_page = std::make_unique<Page>(m_root.string() + "/app/");
        m_page->platform.desktopFolder = Desktop().string();
    }
    void TearDown() override
    {
        // The page is released before its folders are removed.
        m_page.reset();
        fs::remove_all(m_root);
    }
    fs::path Desktop() const { return m_root / "home" / "Desktop"; }
    // The icon path expected for a bookmark named after name.
    std::string Icon(const std::string& name) const
    {
        return m_root.string() + "/app/MacHtml/" + name + ".icns";
    }

    fs::path m_root;
    std::unique_ptr<Page> m_page;
};

// The exact bytes expected in a bookmark; url is inserted as given, so callers pass it already
// escaped where needed.
std::string Bookmark(const std::string& url)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "<key>URL</key>\n"
           "<string>" +
           url +
           "</string>\n"
           "</dict>\n"
           "</plist>\n";
}

} // namespace

TEST_F(BridgeDesktop, BookmarkFileIsTheTemplateAndOverwritesItsNamesake)
{
    m_page->Call("CreateNonCloudShortcut_Address_MAC_",
                 {S("RC-100"), S("http://192.0.2.2:8000"), S("02005E000201")});
    fs::path file = Desktop() / "Quillmar RC-100(02005E000201).webloc";
    std::string text = ReadFile(file);
    EXPECT_EQ(Bookmark("http://192.0.2.2:8000"), text);
    EXPECT_EQ(223u - 2 + std::string("http://192.0.2.2:8000").size(), text.size());
    EXPECT_EQ("http://192.0.2.2:8000", PlistURL(file));
    // Each bookmark written hands the platform one pair: the file's path and the icon named after
    // the model.
    ASSERT_EQ(1u, m_page->platform.icons.size());
    EXPECT_EQ(file.string(), m_page->platform.icons[0].first);
    EXPECT_EQ(Icon("RC-100"), m_page->platform.icons[0].second);

    // The same name and identifier: one file, the later address.
    m_page->Call("CreateShortcut_URL_", {S("RC-100"), S("https://02005E000201.example.invalid/")});
    // The call before it makes a second file: "02005E000201" has twelve characters before its ".",
    // so it is no cloud identifier and the name gets "()"; this call, with the same name and
    // identifier as the first, rewrites the first file.
    m_page->Call("CreateNonCloudShortcut_Address_MAC_",
                 {S("RC-100"), S("http://192.0.2.3"), S("02005E000201")});
    EXPECT_EQ(Bookmark("http://192.0.2.3"), ReadFile(file));
    EXPECT_EQ(
        (std::set<std::string>{"Quillmar RC-100(02005E000201).webloc", "Quillmar RC-100().webloc"}),
        FilesUnder(Desktop()));
}

TEST_F(BridgeDesktop, CloudIdentifierNamesTheFile)
{
    struct Case {
        const char* address;
        const char* id;
    } cases[] = {
        {"https://abcd1234.remote.invalid/view", "abcd1234"},
        {"//12345678.", "12345678"},
        {"http://abcd123.remote.invalid", ""},   // seven characters
        {"http://abcd12345.remote.invalid", ""}, // nine
        {"abcd1234.remote.invalid", ""},         // no "//"
        {"http://abcd1234", ""},                 // no "."
        {"a.b://abcd1234.remote", ""},           // the first "." comes before
        {"http://192.0.2.2:8000", ""},
        {"", ""},
    };
    // The cases pin the rule: exactly eight characters between the first "//" and the next ".",
    // and the first "." must come after the "//".
    for (const Case& c : cases)
        EXPECT_EQ(c.id, desktoptext::CloudID(c.address)) << c.address;

    m_page->Call("CreateShortcut_URL_", {S("RC-100"), S("https://abcd1234.remote.invalid/view")});
    // RC-100's address yields "abcd1234"; RC-200's has three characters before its first ".", so
    // its parentheses stay empty.
    m_page->Call("CreateShortcut_URL_", {S("RC-200"), S("http://192.0.2.2")});
    EXPECT_EQ(
        (std::set<std::string>{"Quillmar RC-100(abcd1234).webloc", "Quillmar RC-200().webloc"}),
        FilesUnder(Desktop()));
}

TEST_F(BridgeDesktop, HostileTextsStayInTheirFolders)
{
    // "/" in the name, the MAC text or the identifier becomes "_", as do
    // control characters; the address is escaped and reads back the same.
    const std::string address = "http://192.0.2.2/?a=1&b=<script>&amp;";
    m_page->Call("CreateNonCloudShortcut_Address_MAC_", {S("../../x"), S(address), S("../..")});
    m_page->Call("CreateShortcut_URL_", {S("/etc/cron.d/x\n"), S("http://ab/cd/ef.invalid")});
    m_page->Call("CreateNonCloudShortcut_Address_MAC_",
                 {S(".."), S("http://192.0.2.2"), S(std::string("a\0/b", 4))});
    // "../../x" becomes ".._.._x" and "../.." becomes ".._..", so both stay plain file names
    // inside the desktop folder.
    fs::path hostile = Desktop() / "Quillmar .._.._x(.._..).webloc";
    // Listing from the root rather than the desktop folder would also reveal any file written
    // outside it; the NUL and "/" in "a\0/b" each become "_".
    EXPECT_EQ((std::set<std::string>{"home/Desktop/Quillmar .._.._x(.._..).webloc",
                                     "home/Desktop/Quillmar _etc_cron.d_x_(ab_cd_ef).webloc",
                                     "home/Desktop/Quillmar ..(a__b).webloc"}),
              FilesUnder(m_root));
    // The "&amp;" already in the address is escaped again, so plistlib's unescaping returns the
    // address exactly.
    EXPECT_EQ(Bookmark("http://192.0.2.2/?a=1&amp;b=&lt;script&gt;&amp;amp;"), ReadFile(hostile));
    EXPECT_EQ(address, PlistURL(hostile));

    // A name with "/" would take the icon from outside the page folder: it
    // gets none. ".." alone stays inside ("MacHtml/...icns").
    ASSERT_EQ(3u, m_page->platform.icons.size());
    // An icon pair is still recorded for each of the three files, with an empty icon path for the
    // first two.
    EXPECT_EQ("", m_page->platform.icons[0].second);
    EXPECT_EQ("", m_page->platform.icons[1].second);
    EXPECT_EQ(Icon(".."), m_page->platform.icons[2].second);
}

TEST_F(BridgeDesktop, UnwritableBookmarksWriteNothingAndSaySo)
{
    // Standard error is captured over every call, so all messages can be searched at the end.
    testing::internal::CaptureStderr();
    // An ASCII property list cannot carry these addresses.
    m_page->Call("CreateNonCloudShortcut_Address_MAC_",
                 {S("RC-100"), S("http://caf\xC3\xA9.invalid"), S("m1")});
    m_page->Call("CreateNonCloudShortcut_Address_MAC_",
                 {S("RC-100"), S("http://x\n.invalid"), S("m2")});
    // A desktop opens a bookmark with whatever handles its scheme: only web
    // addresses are kept.
    const char* schemes[] = {"javascript:alert(1)", "smb://192.0.2.9/share", "file:///etc/passwd",
                             "http://", "https://user@:80/"};
    for (const char* address : schemes)
        m_page->Call("CreateShortcut_URL_", {S("RC-100"), S(address)});
    // No desktop folder: nothing is made in its place.
    fs::remove(Desktop());
    m_page->Call("CreateNonCloudShortcut_Address_MAC_",
                 {S("RC-100"), S("http://192.0.2.2"), S("m3")});
    std::string err = testing::internal::GetCapturedStderr();
    // Nothing at all under the root, so no refused bookmark was written anywhere, nor a desktop
    // folder made again.
    EXPECT_EQ((std::set<std::string>{}), FilesUnder(m_root));
    EXPECT_TRUE(m_page->platform.icons.empty());
    // For m1 and m3 the whole line up to its newline must match; for m2 only the start of the
    // reason.
    std::string prefix = "[CameraWizard] no bookmark " + Desktop().string() + "/Quillmar RC-100(";
    EXPECT_NE(
        std::string::npos,
        err.find(prefix + "m1).webloc: its address has characters other than printable ASCII\n"))
        << err;
    EXPECT_NE(std::string::npos, err.find(prefix + "m2).webloc: its address has characters"))
        << err;
    EXPECT_NE(std::string::npos, err.find(prefix + "m3).webloc: there is no desktop folder\n"))
        << err;
    // Counts every occurrence by searching again just past each match; none of the five addresses
    // has eight characters between "//" and ".", so all share the name "RC-100()", and each must
    // give exactly one line.
    size_t refused = 0;
    for (size_t at = 0;
         (at = err.find("Quillmar RC-100().webloc: its address is not a web address\n", at)) !=
         std::string::npos;
         ++at)
        ++refused;
    EXPECT_EQ(std::size(schemes), refused) << err;
}

TEST(WebAddress, OnlyHttpAndHttpsWithAHost)
{
    // The scheme is matched without regard to case, and user info and an empty port are accepted
    // as long as a host is present.
    for (const char* yes : {"http://192.0.2.2:8000", "https://abcd1234.remote.invalid/view?a=1#b",
                            "HTTPS://Remote.example.invalid", "http://u:p@h", "http://h:"})
        EXPECT_TRUE(platform::IsWebAddress(yes)) << yes;
    // Rejected: other schemes, a missing or empty host, spaces, a leading space, DEL, and any byte
    // outside printable ASCII.
    for (const char* no :
         {"", "javascript:alert(1)", "smb://192.0.2.9/share", "file:///etc/passwd", "ftp://h/",
          "http:/h", "http://", "http://:80/", "https://user@/", " http://h", "http://h/a b",
          "http://h/\x7f", "http://caf\xC3\xA9.invalid", "https://\xE2\x80\xAEh.invalid"})
        EXPECT_FALSE(platform::IsWebAddress(no)) << no;
}

TEST_F(BridgeDesktop, OtherServicesGoToThePlatform)
{
    m_page->Call("OpenBrowser_", {S("http://192.0.2.2:8000/")});
    m_page->Call("OpenPDF_", {S("MacHtml/QuickStart.pdf")});
    m_page->Call("ClipboardData_", {S("text \xE2\x80\xA6")});
    // The height given as the text "600" arrives as the number 600 in the recorded size.
    m_page->Call("SetWindowSizeWidth_Height_", {N(800), S("600")});
    EXPECT_EQ(std::vector<std::string>{"http://192.0.2.2:8000/"}, m_page->platform.openedURLs);
    EXPECT_EQ(std::vector<std::string>{m_root.string() + "/app/MacHtml/QuickStart.pdf"},
              m_page->platform.openedFiles);
    EXPECT_EQ("text \xE2\x80\xA6", m_page->platform.pasteboard);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{800, 600}}), m_page->platform.webViewSizes);
    // None of these services writes a file under the root.
    EXPECT_TRUE(FilesUnder(m_root).empty());
}
