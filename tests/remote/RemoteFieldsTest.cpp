// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/RemoteFields.h"

namespace pairwell {
namespace {

// Checks the conversion between the text of the dialog's boxes and a remote folder's name, in both
// directions. The first test turns boxes into a name or a refusal, compares the name's URL, then
// sends the name back through the boxes and expects an equal name. The second starts from names as
// a user types them and checks the boxes they fill. Both run over tables, with the failing row
// traced, and share no state.
struct FieldsCase {
    RemoteFields fields;
    std::string url;  // the name the boxes give, or "" when refused
    std::string why;  // a part of the refusal
};

TEST(RemoteFieldsTest, BoxesGiveTheCanonicalNameOrTheParsersRefusal) {
    // The rows fix what the boxes are turned into: blanks around a value are dropped, an empty or
    // relative path is put below the home folder ("x/y" gives "/~/x/y"), and repeated or trailing
    // slashes go ("/srv//p/" gives "/srv/p"). An absolute path that begins with a tilde comes out
    // as "/%7Ex", which keeps it apart from the home folder's "/~".
    const std::vector<FieldsCase> cases = {
        {{"nas", "", "", "/srv/photos"}, "ssh://nas/srv/photos", ""},
        {{" nas ", " me ", " 2222 ", "/srv/p"}, "ssh://me@nas:2222/srv/p", ""},
        {{"nas", "", "", ""}, "ssh://nas/~", ""},
        {{"nas", "", "", "~"}, "ssh://nas/~", ""},
        {{"nas", "", "", "~/x/y"}, "ssh://nas/~/x/y", ""},
        {{"nas", "", "", "x/y"}, "ssh://nas/~/x/y", ""},
        {{"nas", "", "", "/"}, "ssh://nas/", ""},
        {{"nas", "", "", "/srv//p/"}, "ssh://nas/srv/p", ""},
        {{"::1", "", "2222", "/srv"}, "ssh://[::1]:2222/srv", ""},
        {{"[::1]", "", "", "/srv"}, "ssh://[::1]/srv", ""},
        {{"nas", "me@corp", "", "/a b/100%"}, "ssh://me%40corp@nas/a%20b/100%25", ""},
        {{"nas", "", "", "/a?b#c"}, "ssh://nas/a%3Fb%23c", ""},
        {{"nas", "", "", "/~x"}, "ssh://nas/%7Ex", ""},
        {{"nas", "", "", "~/~x"}, "ssh://nas/~/~x", ""},
        {{"", "", "", "/srv"}, "", "the host is empty"},
        {{"-oProxyCommand=x", "", "", "/p"}, "", "the host '-oProxyCommand=x' starts with '-'"},
        {{"my box", "", "", "/p"}, "", "the host 'my box' holds the character ' '"},
        {{"me@nas", "", "", "/p"}, "", "the host 'me@nas' holds the character '@'"},
        {{"nas/x", "", "", "/p"}, "", "decodes to '/'"},
        {{"nas:22", "", "", "/p"}, "", "the IPv6 address 'nas:22'"},
        {{"nas", "-lroot", "", "/p"}, "", "the user name '-lroot' starts with '-'"},
        {{"nas", "", "ssh", "/p"}, "", "the port 'ssh' is not a number"},
        {{"nas", "", "22/x", "/p"}, "", "is not a number"},
        {{"nas", "", "70000", "/p"}, "", "the port 70000 is not within 1..65535"},
        {{"nas", "", "0", "/p"}, "", "is not within 1..65535"},
        {{"nas", "", "", "~bob/x"}, "", "another user's home folder (~bob)"},
        {{"nas", "", "", "/a\x01"}, "", "control character"},
    };
    for (const FieldsCase& c : cases) {
        SCOPED_TRACE("host '" + c.fields.host + "' user '" + c.fields.user + "' port '" +
                     c.fields.port + "' path '" + c.fields.path + "'");
        std::variant<RemoteName, RemoteRefusal> named = NameOfFields(c.fields);
        // An empty url marks a row that must be refused, so a row that is meant to succeed has to
        // give its URL.
        if (c.url.empty()) {
            // The streamed value is evaluated only when the assertion fails, which is when the
            // variant holds a name, so std::get does not throw here.
            ASSERT_TRUE(std::holds_alternative<RemoteRefusal>(named))
                << ToUrl(std::get<RemoteName>(named));
            const std::string& message = std::get<RemoteRefusal>(named).message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
            // Each refusal carries this general phrase besides its specific reason, whichever box
            // was at fault.
            EXPECT_NE(message.find("is not a remote folder"), std::string::npos) << message;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<RemoteName>(named))
            << std::get<RemoteRefusal>(named).message;
        const RemoteName& name = std::get<RemoteName>(named);
        EXPECT_EQ(ToUrl(name), c.url);
        // The dialog opened again on what it gave shows the same folder.
        std::variant<RemoteName, RemoteRefusal> again = NameOfFields(FieldsOfName(name));
        ASSERT_TRUE(std::holds_alternative<RemoteName>(again));
        EXPECT_EQ(std::get<RemoteName>(again), name);
    }
}

TEST(RemoteFieldsTest, ANameFillsTheBoxesAsTheUserWritesThem) {
    struct Case {
        std::string text;
        RemoteFields fields;
    };
    // The short form "nas:" has no path, and the boxes then show "~", while "nas:x/y" shows
    // "~/x/y". Escapes and the brackets of an IPv6 address belong to the URL alone, so the boxes
    // hold "/a b" and "::1".
    const std::vector<Case> cases = {
        {"ssh://me@nas:2222/srv/p", {"nas", "me", "2222", "/srv/p"}},
        {"me@nas:/srv/p", {"nas", "me", "", "/srv/p"}},
        {"nas:", {"nas", "", "", "~"}},
        {"nas:x/y", {"nas", "", "", "~/x/y"}},
        {"ssh://[::1]/srv", {"::1", "", "", "/srv"}},
        {"ssh://nas/a%20b", {"nas", "", "", "/a b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FolderName parsed = ParseFolderName(c.text);
        ASSERT_TRUE(std::holds_alternative<RemoteName>(parsed));
        EXPECT_EQ(FieldsOfName(std::get<RemoteName>(parsed)), c.fields);
    }
}

}  // namespace
}  // namespace pairwell
