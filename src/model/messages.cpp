/*
 * Holds one process-wide pointer to the installed message interface, falling back to a
 * standard-error printer when none is set; SetMessages only swaps the pointer, so the caller keeps
 * the installed object alive.
 */
#include "model/messages.h"

#include <cstdio>

namespace {
class StderrMessages : public MessageInterface {
public:
    MsgResult Message(const QString& text, const QString& title, MsgButtons buttons, MsgIcon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        switch (buttons) {
        case MsgButtons::Ok:
        case MsgButtons::OkCancel:
            return MsgResult::Ok;
        default:
            return MsgResult::Yes;
        }
    }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// A function-local static, so the pointer is already null on first use, even from other static
// initializers.
MessageInterface*& current() {
    static MessageInterface* m = nullptr;
    return m;
}
} // namespace

MessageInterface& Messages() {
    static StderrMessages fallback;
    return current() ? *current() : fallback;
}

void SetMessages(MessageInterface* messages) {
    current() = messages;
}
