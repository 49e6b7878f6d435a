// The main window's size and captions in another language or a larger font.
#include "main_window_fixture.h"

#include "app/option_grid.h"
#include "records/config.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>

// The language is set before Start so the window builds its captions in it. LoadText(5208) is read
// under the same language for comparison.
TEST_F(MainWindowTest, MinimumSizeAndJapaneseCaptions) {
    SetTextLanguage(QStringLiteral("JP"));
    Start(QStringLiteral("KM"), false);
    const QString exitText = Button("cmdExit")->text();
    const QString japanese = LoadText(5208);
    // Reset right after both texts are read, so later tests get the default language whatever the
    // checks below report.
    SetTextLanguage(QString());
    EXPECT_EQ(exitText, japanese);
    EXPECT_NE(exitText, QStringLiteral("Exit"));
    // A twip is 1/1440 inch. At 96 dpi the 11640 × 9285 twip minimum comes to 776 × 619 pixels.
    const double dpi = window->screen()->logicalDotsPerInch();
    EXPECT_EQ(window->minimumWidth(), frmMain::TwipsToPixels(11640, dpi));
    EXPECT_EQ(window->minimumHeight(), frmMain::TwipsToPixels(9285, dpi));
}

// With a 12-point font and the service commands the window grows past its minimum instead of
// cutting the grid's headings and captions or the identity texts.
TEST_F(MainWindowTest, LargeFontWithServiceCommandsCutsNothing) {
    // The scope guard restores the shared font even if an ASSERT returns early. The 12-point font
    // is written into the folder's configuration before Start so the window reads it.
    const SharedFont saved = AppConfig().settings.font;
    AppConfig().settings.font.size = 12;
    const auto restore = qScopeGuard([saved] { AppConfig().settings.font = saved; });
    ASSERT_TRUE(WriteUserConfig(AppConfig(), dir.path()));
    options.service = {true, true};
    Start(QStringLiteral("KR"));
    Read();
    // Shrunk to its minimum twice with events processed each time, so the checks see the smallest
    // size after layout has settled.
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    EXPECT_EQ(window->font().pointSizeF(), 12.0);

    OptionGrid* grid = window->Grid();
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QTableWidgetItem* item = grid->item(row, column);
            // Empty cells and cells spanning several columns are skipped, since a spanned
            // heading's width is shared.
            if (!item || item->text().isEmpty() || grid->columnSpan(row, column) > 1) continue;
            EXPECT_GE(grid->columnWidth(column), QFontMetrics(item->font()).horizontalAdvance(item->text()))
                << row << "," << column << " " << item->text().toStdString();
        }
    const auto* serial = window->findChild<QLineEdit*>(QStringLiteral("txtOption0"));
    ASSERT_NE(serial, nullptr);
    EXPECT_GE(serial->width(), serial->fontMetrics().horizontalAdvance(serial->text()));
    // The enlarged font and service commands push the minimum width past the fixed twip minimum.
    EXPECT_GT(window->minimumWidth(), frmMain::TwipsToPixels(11640, window->screen()->logicalDotsPerInch()));
}
