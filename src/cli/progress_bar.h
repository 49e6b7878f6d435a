// A one-line progress bar on standard error for long link work. It draws only when standard error
// is a terminal, so scripts and logs capturing it see nothing.
#pragma once

#include <QElapsedTimer>
#include <QString>

namespace cli {

class ProgressBar {
public:
    // total 0: the amount of work is not known; the bar shows a count instead.
    ProgressBar(const QString& label, int total);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Step();
    int Done() const { return done_; }

    // Tests and the terminal check.
    static bool Enabled();

private:
    void Draw(bool force);

    QString label_;
    int total_;
    int done_ = 0;
    bool enabled_;
    bool drawn_ = false;
    QElapsedTimer sinceDraw_;
};

} // namespace cli
