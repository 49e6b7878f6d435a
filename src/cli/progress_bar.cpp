/*
 * Draws one self-overwriting status line on standard error. The constructor draws at once, each
 * Step counts one unit and redraws, and the destructor forces a final draw and ends the line. When
 * standard error is not a terminal, every draw returns early and nothing is written.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace cli {

bool ProgressBar::Enabled() {
    return ::isatty(STDERR_FILENO) == 1;
}

ProgressBar::ProgressBar(const QString& label, int total)
    : label_(label)
    , total_(total)
    , enabled_(Enabled()) {
    Draw(true);
}

ProgressBar::~ProgressBar() {
    if (!enabled_ || !drawn_) return;
    Draw(true);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ProgressBar::Step() {
    ++done_;
    Draw(false);
}

void ProgressBar::Draw(bool force) {
    if (!enabled_) return;
    // Redrawing for every block of a fast link would cost more than the work itself.
    if (!force && sinceDraw_.isValid() && sinceDraw_.elapsed() < 50 && done_ != total_) return;
    sinceDraw_.start();
    QString line = QLatin1Char('\r') + label_;
    if (total_ > 0) {
        constexpr int width = 30;
        const int shown = std::min(done_, total_);
        // For example, 7 of 20 gives 7*30/20 = 10 '#' and 20 '.'.
        const int filled = shown * width / total_;
        line += QStringLiteral(" [%1%2] %3/%4")
                    .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                    .arg(shown)
                    .arg(total_);
    } else {
        line += QStringLiteral(" %1").arg(done_);
    }
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace cli
