// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "remote/RemoteName.h"

namespace pairwell {
namespace {

RemoteName Name(std::string user, std::string host, std::optional<std::uint16_t> port,
                std::string path, bool homeRelative = false) {
    return {std::move(user), std::move(host), port, std::move(path), homeRelative};
}

struct AcceptedCase {
    std::string text;
    RemoteName name;
};

TEST(RemoteNameTest, ReadsEveryRemoteForm) {
    const std::vector<AcceptedCase> cases = {
        // rsync's form
        {"nas:", Name("", "nas", {}, "", true)},
        {"nas:x/y", Name("", "nas", {}, "x/y", true)},
        {"nas:~", Name("", "nas", {}, "", true)},
        {"nas:~/x", Name("", "nas", {}, "x", true)},
        {"me@nas:/srv/p", Name("me", "nas", {}, "/srv/p")},
        {"nas:/", Name("", "nas", {}, "/")},
        {"nas:/srv//p/", Name("", "nas", {}, "/srv/p")},
        {"nas:/a:b c", Name("", "nas", {}, "/a:b c")},
        {"nas:/a%20b", Name("", "nas", {}, "/a%20b")},  // no escapes in rsync's form
        {"a@b@nas:/p", Name("a@b", "nas", {}, "/p")},
        {"[::1]:/srv", Name("", "::1", {}, "/srv")},
        {"me@[fe80::1]:x", Name("me", "fe80::1", {}, "x", true)},
        {"192.168.1.2:/srv", Name("", "192.168.1.2", {}, "/srv")},
        // the canonical form
        {"ssh://me@nas:2222/srv/p", Name("me", "nas", 2222, "/srv/p")},
        {"ssh://nas/srv/p", Name("", "nas", {}, "/srv/p")},
        {"SSH://nas/srv", Name("", "nas", {}, "/srv")},
        {"ssh://nas/", Name("", "nas", {}, "/")},
        {"ssh://nas/~", Name("", "nas", {}, "", true)},
        {"ssh://nas/~/", Name("", "nas", {}, "", true)},
        {"ssh://nas/~/x", Name("", "nas", {}, "x", true)},
        {"ssh://nas/~/~x", Name("", "nas", {}, "~x", true)},
        {"ssh://nas/%7E/x", Name("", "nas", {}, "/~/x")},  // an escaped '~' is a plain name
        {"ssh://nas/a%20b", Name("", "nas", {}, "/a b")},
        {"ssh://nas/a b/%C3%A9t%c3%a9", Name("", "nas", {}, "/a b/\xC3\xA9t\xC3\xA9")},
        {"ssh://nas/100%25", Name("", "nas", {}, "/100%")},
        {"ssh://[::1]:2222/srv", Name("", "::1", 2222, "/srv")},
        {"ssh://[::1]/srv", Name("", "::1", {}, "/srv")},
        {"ssh://me%40corp@nas/p", Name("me@corp", "nas", {}, "/p")},
        {"ssh://na%73/p", Name("", "nas", {}, "/p")},
        {"ssh://nas:1/p", Name("", "nas", 1, "/p")},
        {"ssh://nas:65535/p", Name("", "nas", 65535, "/p")},
        {"ssh://nas//srv///p//", Name("", "nas", {}, "/srv/p")},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.text);
        FolderName parsed = ParseFolderName(c.text);
        ASSERT_TRUE(std::holds_alternative<RemoteName>(parsed))
            << (std::holds_alternative<RemoteRefusal>(parsed)
                    ? std::get<RemoteRefusal>(parsed).message
                    : "local");
        const RemoteName& name = std::get<RemoteName>(parsed);
        EXPECT_EQ(name, c.name) << "user '" << name.user << "' host '" << name.host << "' port "
                                << (name.port ? *name.port : 0) << " path '" << name.path
                                << "' home " << name.homeRelative;
        std::string url = ToUrl(name);
        SCOPED_TRACE(url);
        FolderName again = ParseFolderName(url);
        ASSERT_TRUE(std::holds_alternative<RemoteName>(again));
        EXPECT_EQ(std::get<RemoteName>(again), name);
    }
}

TEST(RemoteNameTest, CanonicalFormEscapesWhatWouldReadOtherwise) {
    struct Case {
        RemoteName name;
        std::string url;
    };
    const std::vector<Case> cases = {
        {Name("", "nas", {}, "/srv/photos"), "ssh://nas/srv/photos"},
        {Name("me", "nas", 2222, "/srv/p"), "ssh://me@nas:2222/srv/p"},
        {Name("", "::1", 2222, "/srv"), "ssh://[::1]:2222/srv"},
        {Name("", "nas", {}, "", true), "ssh://nas/~"},
        {Name("", "nas", {}, "x/y", true), "ssh://nas/~/x/y"},
        {Name("", "nas", {}, "/"), "ssh://nas/"},
        {Name("", "nas", {}, "/~/x"), "ssh://nas/%7E/x"},
        {Name("", "nas", {}, "/a b/c%d/e?f#g"), "ssh://nas/a%20b/c%25d/e%3Ff%23g"},
        {Name("me@corp", "nas", {}, "/p"), "ssh://me%40corp@nas/p"},
        {Name("a:b", "nas", {}, "/p"), "ssh://a%3Ab@nas/p"},
        {Name("", "nas", {}, "/caf\xC3\xA9/\xFF"), "ssh://nas/caf%C3%A9/%FF"},
        {Name("", "nas", {}, "/it's $(x) `y` \"z\""), "ssh://nas/it's%20$(x)%20%60y%60%20%22z%22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ToUrl(c.name), c.url);
        FolderName parsed = ParseFolderName(c.url);
        ASSERT_TRUE(std::holds_alternative<RemoteName>(parsed))
            << std::get<RemoteRefusal>(parsed).message;
        EXPECT_EQ(std::get<RemoteName>(parsed), c.name);
    }
}

TEST(RemoteNameTest, LocalPathsStayLocal) {
    for (const char* text : {"./a:b", "/x:y", "/srv/photos", "photos", "a/b:c", "", "../n:s", "C",
                             "./-oProxyCommand=x:p", "/ssh://nas/p"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::holds_alternative<LocalFolderName>(ParseFolderName(text)));
    }
    // A local path is bytes as the file system gives them: a newline is no reason to refuse it.
    EXPECT_TRUE(std::holds_alternative<LocalFolderName>(ParseFolderName("./a\nb:c")));
}

TEST(RemoteNameTest, RefusesWithAReadableReason) {
    struct Case {
        std::string text;
        std::string reason;  // a part of the message
    };
    const std::vector<Case> cases = {
        {"ssh://-oProxyCommand=x/p", "starts with '-'"},
        {"-oFoo:path", "starts with '-'"},
        {"me@-oFoo:path", "starts with '-'"},
        {"ssh://%2DoProxyCommand=x/p", "starts with '-'"},
        {"ssh://me@-nas/p", "starts with '-'"},
        {"ssh://-l@nas/p", "user name '-l' starts with '-'"},
        {"ssh:///srv", "the host is empty"},
        {"ssh://me@/srv", "the host is empty"},
        {"ssh://:22/srv", "the host is empty"},
        {":path", "host before ':' is empty"},
        {"me@:path", "host before ':' is empty"},
        {"ssh://nas", "names no folder"},
        {"ssh://nas:22", "names no folder"},
        {"ssh://nas:0/p", "not within 1..65535"},
        {"ssh://nas:65536/p", "not within 1..65535"},
        {"ssh://nas:99999999999999999999/p", "not within 1..65535"},
        {"ssh://nas:22a/p", "is not a number"},
        {"ssh://nas:-1/p", "is not a number"},
        {"ssh://nas:/p", "port is empty"},
        {"ssh://[::1]x/p", "only ':' and a port"},
        {"ssh://[::1/p", "never closed"},
        {"ssh://[nas]/p", "no IPv6 address"},
        {"ssh://[::g]/p", "hex digits"},
        {"ssh://nas/a\nb", "control character (0x0A) at position 12"},
        {"nas:/a\tb", "control character (0x09)"},
        {std::string("nas:/a\0b", 8), "NUL byte at position 7"},
        {"ssh://nas/a\x7F", "control character (0x7F)"},
        {"ssh://nas/a%00b", "%00 in the path decodes to NUL"},
        {"ssh://nas/a%2Fb", "%2F in the path decodes to '/' inside a name"},
        {"ssh://nas/a%2fb", "decodes to '/' inside a name"},
        {"ssh://nas/a%0Ab", "%0A in the path decodes to a control character"},
        {"ssh://me%2Fx@nas/p", "in the user name decodes to '/'"},
        {"ssh://me%00@nas/p", "user name decodes to NUL"},
        {"ssh://na%00s/p", "host decodes to NUL"},
        {"ssh://na%2Fs/p", "host decodes to '/'"},
        {"ssh://nas/a%2", "\"%2\" in the path is malformed"},
        {"ssh://nas/a%zzb", "\"%zz\" in the path is malformed"},
        {"ssh://nas/a%", "malformed"},
        {"ssh://me%4@nas/p", "in the user name is malformed"},
        {"ssh://nas/a?b", "%3F"},
        {"ssh://nas/a#b", "%23"},
        {"ssh://nas/~bob/x", "another user's home folder (~bob)"},
        {"nas:~bob/x", "another user's home folder (~bob)"},
        {"ssh://me:secret@nas/p", "password"},
        {"ssh://a@b@nas/p", "%40"},
        {"ssh://@nas/p", "user name before '@' is empty"},
        {"@nas:p", "user name before '@' is empty"},
        {"ssh://na$(x)s/p", "holds the character '$'"},
        {"ssh://na%3Bs/p", "holds the character ';'"},
        {"ssh://na s/p", "the host holds ' '"},
        {"nas::module", "rsync daemon"},
        {"sftp://nas/p", "only ssh://"},
        {"file:///p", "only ssh://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FolderName parsed = ParseFolderName(c.text);
        ASSERT_TRUE(std::holds_alternative<RemoteRefusal>(parsed));
        const std::string& message = std::get<RemoteRefusal>(parsed).message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(RemoteNameTest, SplitsTheSshCommandAsAShellWouldWithoutExpanding) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"ssh", {"ssh"}},
        {"ssh -p 2222 -i key", {"ssh", "-p", "2222", "-i", "key"}},
        {"  ssh\t-v\n", {"ssh", "-v"}},
        {"ssh -i 'my key' -o \"ProxyCommand=nc %h %p\"",
         {"ssh", "-i", "my key", "-o", "ProxyCommand=nc %h %p"}},
        {"ssh -i my\\ key", {"ssh", "-i", "my key"}},
        {"ssh -o 'a'\"b\"c", {"ssh", "-o", "abc"}},
        {"ssh ''", {"ssh", ""}},
        {"ssh -i $HOME/k `id` $(id) ;", {"ssh", "-i", "$HOME/k", "`id`", "$(id)", ";"}},
        {"ssh \"a\\\"b\\$c\\d\"", {"ssh", "a\"b$c\\d"}},
        {"ssh 'it'\\''s'", {"ssh", "it's"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto split = SplitCommandWords(c.text);
        ASSERT_EQ(split.index(), 0u) << std::get<1>(split).message;
        EXPECT_EQ(std::get<0>(split), c.words);
    }
    for (const char* bad : {"ssh 'key", "ssh \"key", "ssh key\\", "", "  "}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SplitCommandWords(bad).index(), 1u);
    }
}

// What a POSIX shell makes of a command line: the words it hands to printf.
std::vector<std::string> WordsAfterShell(const char* shell, const std::string& commandLine) {
    std::string script = "printf '%s\\0' " + commandLine;
    std::string quotedScript = *QuoteForRemoteShell(script);
    std::string run = std::string(shell) + " -c " + quotedScript;
    std::FILE* pipe = popen(run.c_str(), "r");
    std::string output;
    char buffer[4096];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    if (pipe)
        pclose(pipe);
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t nul; (nul = output.find('\0', start)) != std::string::npos; start = nul + 1)
        words.push_back(output.substr(start, nul - start));
    return words;
}

TEST(RemoteNameTest, BuildsSshArgumentsNoHostileInputCanTurn) {
    const std::string hostile = "/opt/my tools/it's $(touch /tmp/owned) `id` \"q\" ; * & | \\ ~";
    auto built = BuildSshArguments("ssh -o 'BatchMode yes'", Name("me", "nas", 2222, "/srv"),
                                   {hostile, "agent", "--flag", ""});
    ASSERT_EQ(built.index(), 0u) << std::get<1>(built).message;
    const std::vector<std::string>& arguments = std::get<0>(built);
    const std::vector<std::string> head = {"ssh", "-o", "BatchMode yes", "-T", "-l",
                                           "me",  "-p", "2222",          "--", "nas"};
    ASSERT_EQ(arguments.size(), head.size() + 4);
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + head.size()), head);
    EXPECT_EQ(arguments[head.size() + 1], "agent");
    EXPECT_EQ(arguments[head.size() + 2], "'--flag'");
    EXPECT_EQ(arguments[head.size() + 3], "''");

    // ssh joins the command's words with blanks; the far shell must get them back unchanged.
    std::string joined;
    for (std::size_t i = head.size(); i < arguments.size(); ++i)
        joined += (joined.empty() ? "" : " ") + arguments[i];
    for (const char* shell : {"/bin/sh", "/bin/bash", "/bin/dash"}) {
        if (access(shell, X_OK) != 0)
            continue;
        SCOPED_TRACE(shell);
        EXPECT_EQ(WordsAfterShell(shell, joined),
                  (std::vector<std::string>{hostile, "agent", "--flag", ""}));
    }

    // The far program may live below the far home folder: the far shell expands the "~/".
    auto home = BuildSshArguments("", Name("", "nas", {}, "/"), {"~/bin/pairwell cli", "agent"});
    ASSERT_EQ(home.index(), 0u);
    EXPECT_EQ(std::get<0>(home), (std::vector<std::string>{"ssh", "-T", "--", "nas",
                                                           "~/'bin/pairwell cli'", "agent"}));
}

TEST(RemoteNameTest, RefusesToStartSshOnWhatCouldTurn) {
    struct Case {
        std::string sshCommand;
        RemoteName name;
        std::vector<std::string> command;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", Name("", "nas", {}, "/"), {"pairwell-cli\nrm -rf ~", "agent"}, "control character"},
        {"", Name("", "nas", {}, "/"), {"pairwell-cli", "a\rb"}, "control character"},
        {"", Name("", "-oProxyCommand=x", {}, "/"), {"pairwell-cli"}, "starts with '-'"},
        {"", Name("", "", {}, "/"), {"pairwell-cli"}, "host is empty"},
        {"", Name("", "na;s", {}, "/"), {"pairwell-cli"}, "holds the character ';'"},
        {"", Name("-oX", "nas", {}, "/"), {"pairwell-cli"}, "starts with '-'"},
        {"", Name("", "nas", 0, "/"), {"pairwell-cli"}, "port 0"},
        {"ssh 'x", Name("", "nas", {}, "/"), {"pairwell-cli"}, "never closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        auto built = BuildSshArguments(c.sshCommand, c.name, c.command);
        ASSERT_EQ(built.index(), 1u);
        const std::string& message = std::get<1>(built).message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace pairwell
