// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pairwell {

// Lets pending user-interface events run in the middle of a long operation. Long operations
// call it after every entry; implementations decide how much that costs.
class Yielder {
  public:
    virtual ~Yielder() = default;
    virtual void yield() = 0;
};

}  // namespace pairwell
