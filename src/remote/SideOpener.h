// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Side.h"
#include "remote/RemoteName.h"

namespace pairwell {

// What opening the side of a root came to. A folder that is missing or cannot be read is told
// in the words a folder of this machine gets; any other failure (ssh's, the far program
// missing) in its own.
struct OpenedSide {
    enum class State { Open, Missing, Unreadable, Failed };
    State state = State::Failed;
    std::shared_ptr<Side> side;  // when Open: rooted at the root text it was opened for
    std::string message;         // when Failed: why, for the user
};

// Opens the side of a folder on another machine; root is the text its rows start with
// (RemoteRootText of the name).
using RemoteOpener = std::function<OpenedSide(const RemoteName& name, const std::string& root)>;

// A far folder's root as rows, the memory and the history spell it: its canonical URL with one
// trailing '/'.
inline std::string RemoteRootText(const RemoteName& name) {
    std::string root = ToUrl(name);
    if (root.back() != '/')
        root.push_back('/');
    return root;
}

}  // namespace pairwell
