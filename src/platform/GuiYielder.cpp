#include "platform/GuiYielder.h"

#include <QCoreApplication>

namespace pairwell {

GuiYielder::GuiYielder(std::chrono::milliseconds interval) : interval_(interval) {}

void GuiYielder::yield() {
    if (onYield_)
        onYield_();
    auto now = std::chrono::steady_clock::now();
    if (now < next_)
        return;
    // Set before the pass too: a handler run by it that yields itself is throttled as well.
    next_ = now + interval_;
    yieldNow();
    next_ = std::chrono::steady_clock::now() + interval_;
}

void GuiYielder::yieldNow() {
    ++passes_;
    if (beforeEvents_)
        beforeEvents_();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace pairwell
