/*
 * Colours a due date black, orange when it is near and red when it is past; an unreal date stays
 * black.
 */
#include "app/date_colour.h"

QColor DueDateColour(DateTime date, int days, int warningDays) {
    if (!IsRealDate(date)) return QColor(0, 0, 0);
    const double remaining = date + days - Now();
    if (remaining < 0) return QColor(255, 0, 0);
    if (remaining < warningDays) return QColor(255, 128, 0);
    return QColor(0, 0, 0);
}
