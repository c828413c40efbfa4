// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <variant>

#include "remote/RemoteName.h"

namespace pairwell {

// A remote folder as the Remote dialog's boxes hold it, typed by the user: blanks around the
// host, the user and the port do not count. path: "/srv/p" from the far root; "~", "~/x", "x"
// or "" below the far user's home folder, as rsync reads it.
struct RemoteFields {
    std::string host;
    std::string user;
    std::string port;  // "" for ssh's own choice
    std::string path;

    bool operator==(const RemoteFields&) const = default;
};

// The boxes showing name: NameOfFields(FieldsOfName(n)) == n.
RemoteFields FieldsOfName(const RemoteName& name);

// The folder the boxes name, or why they name none in the parser's own words (the canonical
// name built from the boxes, then what is wrong with it).
std::variant<RemoteName, RemoteRefusal> NameOfFields(const RemoteFields& fields);

}  // namespace pairwell
