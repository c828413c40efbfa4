// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/RemoteName.h"

#include <cstdio>

namespace pairwell {
namespace {

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}
bool IsAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(unsigned char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that IsHex accepted. Setting bit 0x20 folds upper case to lower: 'F' (0x46)
// becomes 'f' (0x66), which gives 5 + 10 = 15.
int HexValue(unsigned char c) {
    if (IsDigit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}
// RFC 3986's unreserved and sub-delims: what a user name or a host may hold unescaped.
bool IsUnreserved(unsigned char c) {
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(unsigned char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
           c == '+' || c == ',' || c == ';' || c == '=';
}

}  // namespace

// '%' is not in this set, nor in IsUrlPathChar's. A literal '%' is therefore written as %25 by
// PercentEscaped, which is what lets Decode give back the same bytes.
bool IsUrlNameChar(unsigned char c) {
    return IsUnreserved(c) || IsSubDelim(c);
}

bool IsUrlPathChar(unsigned char c) {
    return IsUrlNameChar(c) || c == ':' || c == '@';
}

// Works byte by byte, so a UTF-8 character becomes several escapes. The loop variable is unsigned
// because c >> 4 and c & 15 index kHex: byte 0xE9 gives 14 and 9, thus "%E9", while a negative
// char would index outside the table.
std::string PercentEscaped(std::string_view raw, bool (*keep)(unsigned char)) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : raw) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

std::string ByteText(unsigned char c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", c);
    return buffer;
}

// The text as a message may show it: control bytes written as \xNN.
std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (IsControl(c)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The offending text goes through Printable first, so a message never carries its raw control
// bytes. The result converts to the refusal alternative of FolderName, which lets the parsers
// return it directly.
RemoteRefusal Refuse(std::string_view text, const std::string& why) {
    return {"'" + Printable(text) + "' is not a remote folder: " + why};
}

// A refusal for the first control character or NUL in text, if any.
std::optional<std::string> ControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Tested before IsControl, which is true for 0 as well, so that NUL gets its own wording.
        // Positions count from 1: in "a", tab, "b" the tab is reported at position 2.
        if (c == 0)
            return "it holds a NUL byte at position " + std::to_string(i + 1);
        if (IsControl(c))
            return "it holds a control character (" + ByteText(c) + ") at position " +
                   std::to_string(i + 1);
    }
    return std::nullopt;
}

// Decodes the '%XX' escapes of one name (a user, a host, a path component) into out, or
// answers why it cannot; what says which name it is.
std::optional<std::string> Decode(std::string_view raw, std::string_view what, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        // The length test stands first so that raw[i + 1] and raw[i + 2] are read only when they
        // exist. "%4" at the end of a name and "%zz" both end here, and substr clips the quoted
        // escape to what is left.
        if (i + 2 >= raw.size() || !IsHex(raw[i + 1]) || !IsHex(raw[i + 2]))
            return std::string("the % escape \"") + std::string(raw.substr(i, 3)) + "\" in the " +
                   std::string(what) + " is malformed (write '%' as %25)";
        // For "%41" this is 4 * 16 + 1 = 65, the letter 'A'.
        auto c = static_cast<unsigned char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
        std::string escape(raw.substr(i, 3));
        if (c == 0)
            return "the escape " + escape + " in the " + std::string(what) + " decodes to NUL";
        // A decoded '/' would be taken for a separator once the components are joined: "a%2Fb"
        // would turn from one folder name into two, and ToUrl could not write the original back.
        if (c == '/')
            return "the escape " + escape + " in the " + std::string(what) +
                   " decodes to '/' inside a name";
        if (IsControl(c))
            return "the escape " + escape + " in the " + std::string(what) +
                   " decodes to a control character";
        out += static_cast<char>(c);
        // Steps over the two hex digits; the loop's own ++i steps over the '%'.
        i += 2;
    }
    return std::nullopt;
}

// A host as it is handed to ssh: letters, digits, '-', '.', '_' and non-ASCII bytes (a name
// in UTF-8), or an IPv6 address. Nothing a shell would read (ssh hands the host to the shell
// of a ProxyCommand), and never a leading '-'.
std::optional<std::string> CheckHost(std::string_view host) {
    // The empty case has to be settled first, since front() on an empty view is undefined.
    if (host.empty())
        return std::string("the host is empty");
    if (host.front() == '-')
        return "the host '" + std::string(host) + "' starts with '-'";
    // A ':' is what marks an IPv6 address here, as it does in ToUrl. Only the characters are
    // checked, not the address's form: ":::" passes, while a zone suffix such as "%eth0" is
    // refused for its '%'.
    if (host.find(':') != std::string_view::npos) {
        for (unsigned char c : host)
            if (!IsHex(c) && c != ':' && c != '.')
                return "the IPv6 address '" + std::string(host) +
                       "' holds a character other than hex digits, ':' and '.'";
        return std::nullopt;
    }
    for (unsigned char c : host)
        if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_' && c < 0x80)
            return "the host '" + std::string(host) + "' holds the character '" +
                   std::string(1, static_cast<char>(c)) + "', which no host name holds";
    return std::nullopt;
}

// Takes the decoded user name. An empty one passes, because in a RemoteName it stands for ssh's
// own choice; the parsers refuse an empty name before '@' themselves.
std::optional<std::string> CheckUser(std::string_view user) {
    if (!user.empty() && user.front() == '-')
        return "the user name '" + std::string(user) + "' starts with '-'";
    if (user.find('/') != std::string_view::npos)
        return std::string("the user name holds '/'");
    if (auto control = ControlCharacter(user))
        return "the user name: " + *control;
    return std::nullopt;
}

// Joins the non-empty components of a path written with '/' between them.
std::string JoinComponents(const std::vector<std::string>& components, bool absolute) {
    // With no components this leaves "/" for the root or "" for the home folder. The components
    // srv and p give "/srv/p" when absolute and "srv/p" otherwise.
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            out += '/';
        out += components[i];
    }
    return out;
}

// Drops empty components, so "/srv//p/" yields srv and p, while "." and ".." are kept as ordinary
// names. The parts are views into path, which must outlive them.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // When the last component ends the text, start becomes size + 1 and the loop ends. A start
    // equal to size, as after a trailing '/', makes one more pass that adds nothing.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Sets port only on success. Leading zeros are accepted, so "0022" gives 22.
std::optional<std::string> ParsePort(std::string_view digits, std::optional<std::uint16_t>& port) {
    if (digits.empty())
        return std::string("the port is empty");
    std::uint32_t value = 0;
    for (unsigned char c : digits) {
        if (!IsDigit(c))
            return "the port '" + std::string(digits) + "' is not a number";
        value = value * 10 + (c - '0');
        // Tested after each digit, so value is at most 65535 before the next multiplication and
        // 655359 after it. However many digits come, the 32-bit value cannot overflow.
        if (value > 65535)
            return "the port " + std::string(digits) + " is not within 1..65535";
    }
    if (value == 0)
        return "the port " + std::string(digits) + " is not within 1..65535";
    port = static_cast<std::uint16_t>(value);
    return std::nullopt;
}

FolderName ParseUrl(std::string_view text) {
    if (auto control = ControlCharacter(text))
        return Refuse(text, *control);
    std::string_view rest = text.substr(6);  // after "ssh://"
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return Refuse(text,
                      "it names no folder (write ssh://host/path, or ssh://host/~ for the "
                      "home folder)");
    std::string_view authority = rest.substr(0, slash);
    std::string_view rawPath = rest.substr(slash);
    RemoteName name;

    // The last '@' ends the user part. In "a@b@nas" the user part is "a@b", and the loop below
    // then answers with the advice to write %40.
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view rawUser = authority.substr(0, at);
        for (unsigned char c : rawUser) {
            if (c == '@')
                return Refuse(text, "write an '@' inside the user name as %40");
            if (c == ':')
                return Refuse(text, "a password has no place in the name (ssh asks for it)");
            if (!IsUnreserved(c) && !IsSubDelim(c) && c != '%')
                return Refuse(text, "the user name holds '" + std::string(1, static_cast<char>(c)) +
                                        "' (write it as a % escape)");
        }
        if (auto bad = Decode(rawUser, "user name", name.user))
            return Refuse(text, *bad);
        if (name.user.empty())
            return Refuse(text, "the user name before '@' is empty");
        // Checks the decoded name, so a user written as "%2Dx" is refused for its leading '-' just
        // like "-x".
        if (auto bad = CheckUser(name.user))
            return Refuse(text, *bad);
        authority = authority.substr(at + 1);
    }

    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return Refuse(text, "the '[' before the IPv6 address is never closed");
        // For "[::1]:22" close is 4, which gives the host "::1" and leaves ":22" behind the
        // bracket. Nothing is decoded between brackets.
        name.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return Refuse(text, "only ':' and a port may follow the IPv6 address");
            hasPort = true;
            portText = after.substr(1);
        }
        if (name.host.find(':') == std::string::npos)
            return Refuse(text, "the brackets hold no IPv6 address");
    } else {
        std::size_t colon = authority.find(':');
        // Without a ':' colon is npos and substr takes the whole authority as the host.
        std::string_view rawHost = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        for (unsigned char c : rawHost)
            if (!IsUnreserved(c) && !IsSubDelim(c) && c != '%')
                return Refuse(text,
                              "the host holds '" + std::string(1, static_cast<char>(c)) + "'");
        if (auto bad = Decode(rawHost, "host", name.host))
            return Refuse(text, *bad);
    }
    if (auto bad = CheckHost(name.host))
        return Refuse(text, *bad);
    if (hasPort)
        if (auto bad = ParsePort(portText, name.port))
            return Refuse(text, *bad);

    // rawPath starts with '/': the authority ends there, so the path starts at the root or at
    // a first component "~" (the home folder).
    std::vector<std::string> components;
    std::vector<std::string_view> parts = SplitPath(rawPath);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (i == 0 && !part.empty() && part.front() == '~') {
            if (part != "~")
                return Refuse(text, "another user's home folder (" + std::string(part) +
                                        ") is not supported: write its absolute path");
            name.homeRelative = true;
            continue;
        }
        for (unsigned char c : part)
            if (c == '?' || c == '#')
                return Refuse(text, std::string("write '") + static_cast<char>(c) +
                                        "' in a path as " + (c == '?' ? "%3F" : "%23"));
        std::string decoded;
        if (auto bad = Decode(part, "path", decoded))
            return Refuse(text, *bad);
        components.push_back(std::move(decoded));
    }
    // Repeated and trailing slashes are gone at this point, so differently written URLs of one
    // folder give equal RemoteNames.
    name.path = JoinComponents(components, !name.homeRelative);
    return name;
}

// rsync's "[user@]host:path", once the first ':' (outside an IPv6 address's brackets) is known
// to come before any '/'.
FolderName ParseHostColonPath(std::string_view text, std::size_t colon) {
    // Nothing is percent-decoded in this form: "nas:a%20b" names a folder that really holds "%20".
    // For "me@nas:docs/x" colon is 6, which gives user me, host nas and the home-relative path
    // "docs/x".
    if (auto control = ControlCharacter(text))
        return Refuse(text, *control);
    std::string_view hostPart = text.substr(0, colon);
    std::string_view path = text.substr(colon + 1);
    RemoteName name;
    std::size_t at = hostPart.rfind('@');
    if (at != std::string_view::npos) {
        name.user = std::string(hostPart.substr(0, at));
        if (name.user.empty())
            return Refuse(text, "the user name before '@' is empty");
        if (auto bad = CheckUser(name.user))
            return Refuse(text, *bad);
        hostPart = hostPart.substr(at + 1);
    }
    if (!hostPart.empty() && hostPart.front() == '[') {
        // The smallest form accepted is one character between the brackets, so the substr below
        // never yields an empty host.
        if (hostPart.back() != ']' || hostPart.size() < 3)
            return Refuse(text, "the brackets around the IPv6 address are not closed");
        hostPart = hostPart.substr(1, hostPart.size() - 2);
        if (hostPart.find(':') == std::string_view::npos)
            return Refuse(text, "the brackets hold no IPv6 address");
    }
    name.host = std::string(hostPart);
    if (name.host.empty())
        return Refuse(text, "the host before ':' is empty (write ./" + std::string(text) +
                                " for a local file)");
    if (auto bad = CheckHost(name.host))
        return Refuse(text, *bad);
    if (!path.empty() && path.front() == ':')
        return Refuse(text, "\"host::\" names an rsync daemon's module, not a folder");

    std::vector<std::string_view> parts = SplitPath(path);
    bool absolute = !path.empty() && path.front() == '/';
    if (!absolute) {
        name.homeRelative = true;
        // SplitPath returns no empty part, so front() of the first part exists. "nas:~/x", "nas:x"
        // and "nas:./x" are all home-relative; the first two give the path "x", the third keeps
        // its "." component.
        if (!parts.empty() && parts.front().front() == '~') {
            if (parts.front() != "~")
                return Refuse(text, "another user's home folder (" + std::string(parts.front()) +
                                        ") is not supported: write its absolute path");
            parts.erase(parts.begin());
        }
    }
    name.path = JoinComponents(std::vector<std::string>(parts.begin(), parts.end()), absolute);
    return name;
}

bool IsPlainShellChar(unsigned char c) {
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == ',' ||
           c == '+' || c == '=' || c == ':' || c == '@' || c == '%';
}

}  // namespace

FolderName ParseFolderName(std::string_view text) {
    // The scheme's name is case-free (RFC 3986).
    if (text.size() >= 6) {
        std::string scheme(text.substr(0, 6));
        for (char& c : scheme)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (scheme == "ssh://")
            return ParseUrl(text);
    }
    // Another scheme ("sftp://", "file://") would otherwise read as host "sftp".
    std::size_t schemeEnd = text.find("://");
    // Text is taken for a URL of another scheme only if everything before "://" is made of scheme
    // characters and starts with a letter.
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && IsAlpha(text[0])) {
        bool scheme = true;
        for (unsigned char c : text.substr(0, schemeEnd))
            scheme = scheme && (IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.');
        if (scheme)
            return Refuse(text, "only ssh:// names a remote folder");
    }
    // Tracks whether the scan is inside an address's brackets. In "me@[::1]:p" the colons of "::1"
    // are passed over and the one after ']' splits the text. A '[' elsewhere than at the start or
    // after '@' does not count.
    bool bracket = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '/')
            return LocalFolderName{};
        if (c == '[' && (i == 0 || text[i - 1] == '@'))
            bracket = true;
        else if (c == ']')
            bracket = false;
        else if (c == ':' && !bracket)
            return ParseHostColonPath(text, i);
    }
    return LocalFolderName{};
}

std::string ToUrl(const RemoteName& name) {
    std::string url = "ssh://";
    if (!name.user.empty())
        url += PercentEscaped(name.user, IsUrlNameChar) + "@";
    if (name.host.find(':') != std::string::npos)
        url += "[" + name.host + "]";
    else
        url += PercentEscaped(name.host, IsUrlNameChar);
    if (name.port)
        url += ":" + std::to_string(*name.port);
    if (name.homeRelative)
        url += "/~";
    std::vector<std::string_view> parts = SplitPath(name.path);
    // Only the root has no components and is not home-relative; it needs its '/' because ParseUrl
    // refuses a URL without one after the host.
    if (parts.empty() && !name.homeRelative)
        url += "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string component = PercentEscaped(parts[i], IsUrlPathChar);
        // A folder of the root named "~..." is not the home folder.
        if (i == 0 && !name.homeRelative && component.front() == '~')
            component = "%7E" + component.substr(1);
        url += "/" + component;
    }
    return url;
}

std::variant<std::vector<std::string>, RemoteRefusal> SplitCommandWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being non-empty, so that '' or "" still produces an empty word.
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '\\') {
            if (i + 1 >= text.size())
                return RemoteRefusal{"the command '" + std::string(text) + "' ends with '\\'"};
            inWord = true;
            if (text[++i] != '\n')
                word += text[i];
        } else if (c == '\'') {
            std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos)
                return RemoteRefusal{"the command '" + std::string(text) +
                                     "' has a ' that is never closed"};
            // Appends to the current word, so quoted and bare pieces that touch are joined: a'b
            // c'd becomes the single word "ab cd".
            word += text.substr(i + 1, close - i - 1);
            inWord = true;
            i = close;
        } else if (c == '"') {
            inWord = true;
            bool closed = false;
            for (++i; i < text.size(); ++i) {
                char d = text[i];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // Inside double quotes a backslash escapes only these, as in a POSIX shell.
                if (d == '\\' && i + 1 < text.size() &&
                    std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos) {
                    if (text[++i] != '\n')
                        word += text[i];
                    continue;
                }
                word += d;
            }
            if (!closed)
                return RemoteRefusal{"the command '" + std::string(text) +
                                     "' has a \" that is never closed"};
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    if (words.empty())
        return RemoteRefusal{"the ssh command is empty"};
    return words;
}

std::optional<std::string> QuoteForRemoteShell(std::string_view word, bool tildeHome) {
    for (unsigned char c : word)
        if (IsControl(c))
            return std::nullopt;
    std::string prefix;
    if (tildeHome && word.starts_with("~/")) {
        // The tilde is left bare and the rest is quoted on its own: "~/my tools/agent" becomes
        // ~/'my tools/agent'. Within quotes a shell would not expand the tilde.
        prefix = "~/";
        word.remove_prefix(2);
        if (word.empty())
            return prefix;
    }
    // sshd starts the far shell as "sh -c LINE": a line starting with '-' would be its option.
    bool plain = !word.empty() && word.front() != '-';
    // An empty word is not plain, so it comes out as '' and is not lost when the words are joined
    // with blanks.
    for (unsigned char c : word)
        plain = plain && IsPlainShellChar(c);
    if (plain)
        return prefix + std::string(word);
    std::string out = prefix + "'";
    for (char c : word) {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// With a blank sshCommand, user me, port 22, host nas and the far command {"~/bin/x", "a b"}, the
// result is ssh, -T, -l, me, -p, 22, --, nas, ~/bin/x, 'a b'. Any refusal gives up the whole
// vector.
std::variant<std::vector<std::string>, RemoteRefusal> BuildSshArguments(
    std::string_view sshCommand, const RemoteName& name,
    const std::vector<std::string>& remoteCommand) {
    std::vector<std::string> arguments;
    bool blank = sshCommand.find_first_not_of(" \t\n") == std::string_view::npos;
    if (blank) {
        arguments.push_back("ssh");
    } else {
        auto words = SplitCommandWords(sshCommand);
        if (words.index() == 1)
            return std::get<1>(words);
        arguments = std::get<0>(words);
    }
    // No terminal, whatever the user's config asks: a terminal would mangle the frames' bytes
    // and turn on ssh's escape character.
    arguments.push_back("-T");
    // The name may have been built by hand: the checks of the parser hold here too.
    if (auto bad = CheckHost(name.host))
        return RemoteRefusal{"ssh is not started: " + *bad};
    if (auto control = ControlCharacter(name.host))
        return RemoteRefusal{"ssh is not started: the host: " + *control};
    if (!name.user.empty()) {
        if (auto bad = CheckUser(name.user))
            return RemoteRefusal{"ssh is not started: " + *bad};
        arguments.push_back("-l");
        arguments.push_back(name.user);
    }
    // A RemoteName from the parsers never holds port 0, since ParsePort refuses it; one filled in
    // by hand can.
    if (name.port) {
        if (*name.port == 0)
            return RemoteRefusal{"ssh is not started: the port 0 is not within 1..65535"};
        arguments.push_back("-p");
        arguments.push_back(std::to_string(*name.port));
    }
    arguments.push_back("--");
    arguments.push_back(name.host);
    for (std::size_t i = 0; i < remoteCommand.size(); ++i) {
        // Only the first word, the program, may keep a bare "~/". In later words a leading tilde
        // reaches the program literally, because it is quoted.
        auto quoted = QuoteForRemoteShell(remoteCommand[i], i == 0);
        if (!quoted)
            return RemoteRefusal{"ssh is not started: the far command's word '" +
                                 Printable(remoteCommand[i]) +
                                 "' holds a control character, which the far shell would not "
                                 "read back the same"};
        arguments.push_back(*quoted);
    }
    return arguments;
}

}  // namespace pairwell
