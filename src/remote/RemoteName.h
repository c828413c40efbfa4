// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pairwell {

// A folder on another machine, reached through ssh. Every field is decoded: no '%' escapes, no
// brackets around an IPv6 address.
struct RemoteName {
    std::string user;  // empty: ssh's own choice (its config, else the local user)
    std::string host;  // a host name, an ssh config alias, an IPv4 or an IPv6 address
    std::optional<std::uint16_t> port;
    // Absolute ("/srv/p", "/" for the root) or, when homeRelative, below the far user's home
    // folder ("" for the home folder itself). No empty components, no trailing '/'.
    std::string path;
    bool homeRelative = false;

    bool operator==(const RemoteName& other) const = default;
};

// The text names a folder on this machine.
struct LocalFolderName {
    bool operator==(const LocalFolderName&) const = default;
};

// Why a text or a command was refused, in words meant for the user.
struct RemoteRefusal {
    std::string message;
};

using FolderName = std::variant<LocalFolderName, RemoteName, RemoteRefusal>;

// Reads a folder as the user writes it: "ssh://[user@]host[:port]/path" ("ssh://nas/~/x" below
// the home folder, '%XX' escapes, "[::1]" for an IPv6 address), or rsync's "[user@]host:path"
// ("nas:" is the home folder, a relative path is below it). As for rsync, a text with no ':'
// or with a '/' before its first ':' is a local path ("./a:b"). A host starting with '-' is
// refused, so that ssh can never read it as an option.
FolderName ParseFolderName(std::string_view text);

// The canonical form, kept in profiles and the history: ParseFolderName(ToUrl(n)) == n.
std::string ToUrl(const RemoteName& name);

// RFC 3986's unreserved characters and sub-delims: what a user name or a host holds unescaped
// in the canonical form; a path's component holds ':' and '@' too.
bool IsUrlNameChar(unsigned char c);
bool IsUrlPathChar(unsigned char c);
// raw with every byte keep refuses written as a '%' escape.
std::string PercentEscaped(std::string_view raw, bool (*keep)(unsigned char));

// Splits a command line such as "ssh -p 2222 -i 'my key'" into words as a POSIX shell does
// (blanks, single and double quotes, backslashes) with no shell involved: nothing is expanded.
std::variant<std::vector<std::string>, RemoteRefusal> SplitCommandWords(std::string_view text);

// One word for the far shell, which reads the words ssh joins with blanks: single quotes, a
// quote inside as '\''; words of plain characters stay as they are, but for one starting with
// '-' (the far shell, started as "sh -c LINE", would take a line starting so as its option). A
// leading "~/" stays outside the quotes when tildeHome, so that the far shell finds the home
// folder. Refused (nullopt): a control character, which no far shell reads back the same.
std::optional<std::string> QuoteForRemoteShell(std::string_view word, bool tildeHome = false);

// The argument vector that starts remoteCommand on name's host:
//   <sshCommand split into words, "ssh" when empty> -T [-l user] [-p port] -- host <quoted words>
// -T: no terminal, which would mangle the bytes. The "--" ends ssh's options, so neither the
// host nor the command's words can be read as one.
// The first word of remoteCommand (the far program) may start with "~/".
std::variant<std::vector<std::string>, RemoteRefusal> BuildSshArguments(
    std::string_view sshCommand, const RemoteName& name,
    const std::vector<std::string>& remoteCommand);

}  // namespace pairwell
