// Helpers for the window tests: scripted answers to message boxes and file dialogs, and sample
// records of each model as read from an instrument.
#pragma once

#include "model/instrument.h"
#include "model/messages.h"

#include <QStringList>
#include <deque>
#include <vector>

struct ShownMessage {
    QString text;
    QString title;
    MsgButtons buttons;
};

class ScriptedMessages : public MessageInterface {
public:
    ScriptedMessages() { SetMessages(this); }
    ~ScriptedMessages() override { SetMessages(nullptr); }

    // Questions take the queued answers in order, then Yes; boxes with one button answer Ok.
    MsgResult Message(const QString& text, const QString& title, MsgButtons buttons, MsgIcon) override {
        shown.push_back({text, title, buttons});
        if (buttons == MsgButtons::Ok) return MsgResult::Ok;
        if (answers.empty()) return MsgResult::Yes;
        const MsgResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString OpenFileName(const QString&, const QString& folder, const QString&) override {
        folders << folder;
        return openAnswer;
    }
    QString SaveFileName(const QString&, const QString& folder, const QString&) override {
        folders << folder;
        return saveAnswer;
    }

    bool Showed(const QString& text) const {
        for (const auto& message : shown)
            if (message.text == text) return true;
        return false;
    }

    std::deque<MsgResult> answers;
    std::vector<ShownMessage> shown;
    QString openAnswer;
    QString saveAnswer;
    // The folder each file dialog was opened in.
    QStringList folders;
};

// A loaded record with one enabled gas: KM methane 0-100 %LEL, KN oxygen, KR H2S or CO.
inline void FillGas(clsInstrument& r, const QString& model, const QString& gas, const QString& unit,
                    float fullScale, float step, qint16 decimals, float warning, float alarm) {
    r.setModelTyp(model);
    r.setGasName(0, gas);
    r.setGasUnit(0, unit);
    r.setGasFullScale(0, fullScale);
    r.setGasDesit(0, step);
    r.setGasPoint(0, decimals);
    r.setGasEnabled(0, true);
    r.setWarning(0, warning);
    r.setAlarm(0, alarm);
    r.setCommFlags(-1);
}
