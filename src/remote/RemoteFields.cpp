// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/RemoteFields.h"

#include <string_view>
#include <vector>

namespace pairwell {
namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Inside an IPv6 address's brackets only what would end the brackets or the authority needs an
// escape; the rest stays as typed, for the parser to name.
bool IsAddressChar(unsigned char c) {
    return c > 0x20 && c != 0x7F &&
           std::string_view("[]/@%?#").find(static_cast<char>(c)) == std::string_view::npos;
}

std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (slash != 0)
            parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

std::string UrlPath(std::string_view path) {
    std::vector<std::string_view> parts = Components(path);
    std::string out;
    if (!path.starts_with("/")) {
        // "~other" stays first and as it is, for the parser to refuse another user's home.
        out = !parts.empty() && parts.front().starts_with("~") ? "/" + std::string(parts.front())
                                                               : "/~";
        if (!parts.empty() && parts.front().starts_with("~"))
            parts.erase(parts.begin());
    } else if (parts.empty()) {
        return "/";
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string component = PercentEscaped(parts[i], IsUrlPathChar);
        // A folder of the far root named "~x" is no home folder.
        if (i == 0 && path.starts_with("/") && component.front() == '~')
            component = "%7E" + component.substr(1);
        out += "/" + component;
    }
    return out;
}

}  // namespace

RemoteFields FieldsOfName(const RemoteName& name) {
    RemoteFields fields;
    fields.host = name.host;
    fields.user = name.user;
    if (name.port)
        fields.port = std::to_string(*name.port);
    if (!name.homeRelative)
        fields.path = name.path;
    else
        fields.path = name.path.empty() ? "~" : "~/" + name.path;
    return fields;
}

std::variant<RemoteName, RemoteRefusal> NameOfFields(const RemoteFields& fields) {
    std::string_view host = Trimmed(fields.host);
    // An IPv6 address may come with the brackets of its URL form.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string_view user = Trimmed(fields.user);
    const std::string_view port = Trimmed(fields.port);
    // Every byte a part may not hold goes as a '%' escape: a box's text can then never change
    // the name's structure, and the parser judges what the escapes decode to.
    std::string url = "ssh://";
    if (!user.empty())
        url += PercentEscaped(user, IsUrlNameChar) + "@";
    if (host.find(':') != std::string_view::npos)
        url += "[" + PercentEscaped(host, IsAddressChar) + "]";
    else
        url += PercentEscaped(host, IsUrlNameChar);
    if (!port.empty())
        url += ":" + PercentEscaped(port, IsUrlNameChar);
    url += UrlPath(fields.path);
    FolderName parsed = ParseFolderName(url);
    if (auto* refusal = std::get_if<RemoteRefusal>(&parsed))
        return *refusal;
    if (auto* name = std::get_if<RemoteName>(&parsed))
        return *name;
    return RemoteRefusal{"'" + url + "' is not a remote folder"};
}

}  // namespace pairwell
