// The parameters frame's widgets, offscreen: texts bound to the rows, the
// colours of edits, upper-casing that keeps the cursor, the right-click menu
// and Tab moving to the next entry exactly once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "gui/ColourPalette.hpp"
#include "gui/ParameterRowView.hpp"
#include "gui/ParametersFrameView.hpp"
#include "gui/PlatformFrame.hpp"

namespace gui {
namespace {

using app::Bytes;
using app::ParameterTable;
using nfc::DiagParameter;

// Stands in for the main window: the frame calls show or hide as the rows' edits change, and
// `shown` keeps only the latest call, starting hidden as before any read.
struct ButtonLog : UpdateButtonControl {
    void show_update_parameters_button() override { shown = true; }
    void hide_update_parameters_button() override { shown = false; }
    bool shown = false;
};

// Fills every Korrivan row. Each network id slot is two bytes printed as four hex digits, so slot
// 0 reads "00AF" and slot 1 reads "120A". The key's 16 bytes of 0xAB give 32 digits "ABAB…AB".
// Join state 8 lies in the 7–9 band of the join-state texts and is shown as "SEARCHING FOR
// NETWORK".
ParameterTable korrivan_table() {
    ParameterTable table{DiagParameter::NET_ID_0,   DiagParameter::NET_ID_1,       DiagParameter::NET_ID_2,
                         DiagParameter::NET_ID_3,   DiagParameter::NET_KEY,        DiagParameter::REPRATE_OFFSET,
                         DiagParameter::MAC_ADDR,   DiagParameter::FW_VER,         DiagParameter::STOCK_MODE,
                         DiagParameter::JOIN_STATE, DiagParameter::ACTIVE_NET};
    *table.find(DiagParameter::NET_ID_0) = Bytes{0x00, 0xAF};
    *table.find(DiagParameter::NET_ID_1) = Bytes{0x12, 0x0A};
    *table.find(DiagParameter::NET_ID_2) = Bytes{0x00, 0x05};
    *table.find(DiagParameter::NET_ID_3) = Bytes{0x00, 0x00};
    *table.find(DiagParameter::NET_KEY) = Bytes(16, 0xAB);
    *table.find(DiagParameter::REPRATE_OFFSET) = Bytes{0x0E, 0x10, 0x00, 0x3C};
    *table.find(DiagParameter::MAC_ADDR) = Bytes{1, 35, 69, 103, 137, 171, 205, 239};
    *table.find(DiagParameter::FW_VER) = Bytes{1, 4, 12};
    *table.find(DiagParameter::STOCK_MODE) = 1;
    *table.find(DiagParameter::JOIN_STATE) = 8;
    *table.find(DiagParameter::ACTIVE_NET) = Bytes{0, 1};
    return table;
}

// The `dynamic_cast` to a reference throws `std::bad_cast` if a row's view is not a
// `ParameterRowView`, so a wrong view type fails the test. `entry_of` returns null through
// `qobject_cast` when the value widget is not a `QLineEdit`, as on label rows.
ParameterRowView& view_of(DisplayParameter& row) { return dynamic_cast<ParameterRowView&>(*row.view()); }
QLineEdit* entry_of(DisplayParameter& row) { return qobject_cast<QLineEdit*>(view_of(row).value_widget()); }

// Colour is read from the style sheet text, not from the palette. `QColor::name()` gives "#rrggbb"
// in lower case, so the view must write exactly "color: #rrggbb;" for a match.
bool sheet_colour(const QWidget* widget, const QColor& colour) {
    return widget->styleSheet().contains(QStringLiteral("color: %1;").arg(colour.name()));
}

// Sends only a `KeyPress` carrying the character as text, with key code 0 and no release; a line
// edit inserts that text at its cursor. `sendEvent` delivers straight to the widget, so focus is
// not needed.
void type(QWidget* widget, const QString& text) {
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
    }
}

// Each test gets a fresh top-level widget holding one frame view, shown and activated, so
// visibility and focus checks see real widget state.
class ParameterWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(root_.get());
        // `root_` owns the view through the Qt parent chain. `view_` is a borrowed pointer and
        // becomes invalid once `TearDown` resets `root_`.
        view_ = new ParametersFrameView(root_.get(), button_);
        layout->addWidget(view_);
        root_->show();
        root_->activateWindow();
        // Lets the show and activation take effect before any test reads `isVisible` or the focus
        // widget.
        QApplication::processEvents();
    }
    void TearDown() override { root_.reset(); }

    ParametersFrame& frame() { return view_->frame(); }

    ButtonLog button_;
    std::unique_ptr<QWidget> root_;
    ParametersFrameView* view_ = nullptr;
};

// Before any read, the start layout's row 0 shows the start message in a `QLabel`. The view
// already has the frame's fixed width and height.
TEST_F(ParameterWidgets, StartLayoutShowsTheMessage) {
    auto* message = qobject_cast<QLabel*>(view_of(*frame().widget_grid()[0]).caption());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromLatin1(ParametersFrame::START_MESSAGE));
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(view_->size(), QSize(ParametersFrame::WIDTH, ParametersFrame::HEIGHT));
    // Rows of the platform layouts are built but not shown.
    EXPECT_FALSE(view_of(frame().row("mac_addr")).caption()->isVisible());
}

// After one Korrivan read, MAC and join state appear as labels. The key appears as a grey line
// edit, since nothing has been edited yet. The start message is hidden by the layout switch.
TEST_F(ParameterWidgets, ValuesAppearInTheirWidgetsAndLayoutsSwitch) {
    QWidget* start_message = view_of(*frame().widget_grid()[0]).caption();
    ASSERT_EQ(frame().widget_grid()[0]->label(), ParametersFrame::START_MESSAGE);
    ASSERT_TRUE(start_message->isVisible());
    ASSERT_TRUE(frame().update_parameters(app::Platform::KORRIVAN, korrivan_table()));
    auto* mac = qobject_cast<QLabel*>(view_of(frame().row("mac_addr")).value_widget());
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(mac->text(), QStringLiteral("01:23:45:67:89:AB:CD:EF"));
    EXPECT_TRUE(mac->isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(view_of(frame().row("join_state")).value_widget())->text(),
              QStringLiteral("SEARCHING FOR NETWORK"));
    // Replacing each non-overlapping "AA" in 32 'A's gives 16 "AB" pairs, which is the hex text of
    // 16 bytes of 0xAB.
    EXPECT_EQ(entry_of(frame().row("net_key"))->text(), QString(32, QLatin1Char('A')).replace(QStringLiteral("AA"), QStringLiteral("AB")));
    EXPECT_TRUE(sheet_colour(entry_of(frame().row("net_key")), ColourPalette::VALTRONE_GREY));
    EXPECT_FALSE(start_message->isVisible());

    // The network menu names network 0 and its entry shows slot 0.
    auto* chooser = qobject_cast<QToolButton*>(view_of(frame().net_id()).caption());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->text(), QStringLiteral("Default Network"));
    EXPECT_EQ(entry_of(frame().net_id())->text(), QStringLiteral("00AF"));
    // Action 1 is "Backup Net. 1". Triggering it changes both the chooser's caption and the shared
    // entry, which now shows slot 1's read value.
    chooser->menu()->actions()[1]->trigger();
    EXPECT_EQ(chooser->text(), QStringLiteral("Backup Net. 1"));
    EXPECT_EQ(entry_of(frame().net_id())->text(), QStringLiteral("120A"));
    // Puts the default network back so the frame is left as it was read.
    chooser->menu()->actions()[0]->trigger();
}

// Where the first light (text) pixel of a caption lies, in the frame's pixels.
int text_left(QWidget* caption, QWidget* frame) {
    // The caption is rendered offscreen. Columns are scanned left to right, each from top to
    // bottom, so the first pixel lighter than 200 is the leftmost text pixel. Its x offset is
    // moved into the frame's coordinates through the caption's mapped origin. The function returns
    // -1 when no pixel is light enough, such as for a blank caption.
    const QImage image = caption->grab().toImage();
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (QColor(image.pixel(x, y)).lightness() > 200) return caption->mapTo(frame, QPoint(0, 0)).x() + x;
        }
    }
    return -1;
}

// The network menu stands in the captions' column: its text starts where theirs do.
TEST_F(ParameterWidgets, TheNetworkMenuLinesUpWithTheCaptions) {
    ASSERT_TRUE(frame().update_parameters(app::Platform::KORRIVAN, korrivan_table()));
    // Lets the layout place the Korrivan rows before their captions are grabbed.
    QApplication::processEvents();
    const int caption = text_left(view_of(frame().row("mac_addr")).caption(), view_);
    const int below = text_left(view_of(frame().row("net_key")).caption(), view_);
    const int chooser = text_left(view_of(frame().net_id()).caption(), view_);
    // Only the reference caption is checked for -1. A missing chooser or key text shows up as a
    // failed `EXPECT_NEAR` instead.
    ASSERT_GE(caption, 0);
    EXPECT_NEAR(below, caption, 2);
    EXPECT_NEAR(chooser, caption, 2) << "the network menu's text starts " << chooser - caption << " px right";
}

// With the cursor at 2 in "00AF", typing 'f' inserts "F" there, giving "00FAF" with the cursor
// after it at 3. Upper-casing must not move the cursor to the end. The row's slot 0 takes the new
// text, the entry turns orange and the update button is asked for.
TEST_F(ParameterWidgets, TypingIsUpperCasedInPlaceAndColouredAgainstTheReadValue) {
    ASSERT_TRUE(frame().update_parameters(app::Platform::KORRIVAN, korrivan_table()));
    QLineEdit* entry = entry_of(frame().net_id());
    entry->setFocus();
    entry->setCursorPosition(2);
    type(entry, QStringLiteral("f"));
    EXPECT_EQ(entry->text(), QStringLiteral("00FAF"));
    EXPECT_EQ(entry->cursorPosition(), 3);
    EXPECT_EQ(frame().net_id().slot(0).get(), "00FAF");
    EXPECT_TRUE(sheet_colour(entry, ColourPalette::ORANGE));
    EXPECT_TRUE(button_.shown);

    // Deleting the typed letter brings the read value back: grey, no edit, no button.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // Backspace removes the character before cursor 3, which is the typed F. The text equals the
    // read value again.
    QApplication::sendEvent(entry, &backspace);
    EXPECT_EQ(entry->text(), QStringLiteral("00AF"));
    EXPECT_TRUE(sheet_colour(entry, ColourPalette::VALTRONE_GREY));
    EXPECT_FALSE(button_.shown);
}

// On a Tesqua read the option rows use tool buttons with menus. Storage 1 reads "ENABLED" among
// two choices with ENABLED first. Picking DISABLED is an edit: orange text and a shown button. The
// preset offers three choices and shows the read 2.
TEST_F(ParameterWidgets, OptionMenusOfATesquaNode) {
    ParameterTable table{DiagParameter::MAC_ADDR, DiagParameter::FW_VER, DiagParameter::REPRATE_OFFSET,
                         DiagParameter::PRESET, DiagParameter::SAMPLE_STORAGE};
    *table.find(DiagParameter::MAC_ADDR) = Bytes(8, 1);
    *table.find(DiagParameter::FW_VER) = Bytes{1, 0, 0};
    *table.find(DiagParameter::REPRATE_OFFSET) = Bytes{0, 60, 0, 0};
    *table.find(DiagParameter::PRESET) = 2;
    *table.find(DiagParameter::SAMPLE_STORAGE) = 1;
    ASSERT_TRUE(frame().update_parameters(app::Platform::TESQUA, table));
    auto* storage = qobject_cast<QToolButton*>(view_of(frame().row("sample_storage")).value_widget());
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->text(), QStringLiteral("ENABLED"));
    ASSERT_EQ(storage->menu()->actions().size(), 2);
    EXPECT_EQ(storage->menu()->actions()[0]->text(), QStringLiteral("ENABLED"));
    EXPECT_TRUE(sheet_colour(storage, ColourPalette::VALTRONE_GREY));
    storage->menu()->actions()[1]->trigger();
    EXPECT_EQ(storage->text(), QStringLiteral("DISABLED"));
    EXPECT_TRUE(sheet_colour(storage, ColourPalette::ORANGE));
    EXPECT_TRUE(button_.shown);
    auto* preset = qobject_cast<QToolButton*>(view_of(frame().row("preset")).value_widget());
    ASSERT_EQ(preset->menu()->actions().size(), 3);
    EXPECT_EQ(preset->text(), QStringLiteral("2"));
}

// One context menu belongs to the whole view. After right-clicking a, then b, its Paste acts on b
// only and leaves a's network id unchanged.
TEST_F(ParameterWidgets, RightClickMenuActsOnTheEntryLastClicked) {
    ASSERT_TRUE(frame().update_parameters(app::Platform::KORRIVAN, korrivan_table()));
    QLineEdit* a = entry_of(frame().net_id());
    QLineEdit* b = entry_of(frame().row("net_key"));
    // Sends a press whose held buttons include the right button, then a release with no buttons
    // held, as a real click would arrive.
    auto right_click = [](QLineEdit* entry) {
        const QPointF local(5, 5);
        const QPointF global = entry->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(entry, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(entry, &release);
    };
    // The menu has three actions; only the first ("Cut") and the last ("Paste") are checked by
    // text.
    QMenu* menu = view_->right_click_menu().menu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Cut"));
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Paste"));

    right_click(a);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    right_click(b);
    // The clipboard is filled after the right-click on b. `selectAll` makes the paste replace the
    // whole key, so "beef" becomes the key text, upper-cased to "BEEF".
    QApplication::clipboard()->setText(QStringLiteral("beef"));
    b->selectAll();
    menu->actions()[2]->trigger();  // Paste
    EXPECT_EQ(b->text(), QStringLiteral("BEEF"));
    EXPECT_EQ(frame().row("net_key").value().get(), "BEEF");
    EXPECT_TRUE(sheet_colour(b, ColourPalette::ORANGE));
    EXPECT_EQ(a->text(), QStringLiteral("00AF"));
    menu->hide();
}

TEST_F(ParameterWidgets, TabMovesToTheNextEntryExactlyOnce) {
    ASSERT_TRUE(frame().update_parameters(app::Platform::KORRIVAN, korrivan_table()));
    QLineEdit* net_id = entry_of(frame().net_id());
    QLineEdit* net_key = entry_of(frame().row("net_key"));
    QLineEdit* rate = entry_of(frame().rep_rate());
    QLineEdit* offset = entry_of(frame().rep_rate().offset());
    // Returns whether the Tab press was delivered and accepted. The calls below ignore that result
    // and judge by where focus ends up.
    auto tab = [](QWidget* from) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        return QApplication::sendEvent(from, &press) && press.isAccepted();
    };
    // Focus starts on the network id entry; the expected order is network id, key, reporting rate,
    // then the rate row's offset entry.
    net_id->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), net_id);
    tab(net_id);
    EXPECT_EQ(QApplication::focusWidget(), net_key);
    tab(net_key);
    EXPECT_EQ(QApplication::focusWidget(), rate);
    // Past the last entry in creation order the search comes round to the offset entry.
    tab(rate);
    EXPECT_EQ(QApplication::focusWidget(), offset);
}

// `elsewhere` is a button added to the root only to hold focus outside the frame's entries.
TEST_F(ParameterWidgets, TabWithoutAnyEntryShownStops) {
    // Before a read only labels are shown; the rows' entries exist but are
    // hidden. The search ends after one round and the focus stays put.
    auto* elsewhere = new QPushButton(QStringLiteral("elsewhere"), root_.get());
    root_->layout()->addWidget(elsewhere);
    elsewhere->show();
    elsewhere->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), elsewhere);
    // In the start layout, grid row 1 is a filler row whose value widget is a label, so the search
    // starts from a widget that is not an entry.
    DisplayParameter& filler = *frame().widget_grid()[1];
    QWidget* label = view_of(filler).value_widget();
    view_->focus_next_widget(label);
    EXPECT_EQ(QApplication::focusWidget(), elsewhere);
    EXPECT_FALSE(entry_of(frame().row("net_key"))->hasFocus());
}

// A `PlatformFrame` built outside the fixture. `shown()` names the picture on display: "blank"
// before any read, then whichever platform was last asked for. The label keeps a non-null pixmap
// throughout.
TEST(PlatformFrameWidget, BlankUntilARead) {
    QWidget root;
    PlatformFrame frame(&root);
    EXPECT_STREQ(frame.shown(), "blank");
    EXPECT_FALSE(frame.image_label()->pixmap().isNull());
    frame.show_korrivan();
    EXPECT_STREQ(frame.shown(), "korrivan");
    frame.show_tesqua();
    EXPECT_STREQ(frame.shown(), "tesqua");
    EXPECT_FALSE(frame.image_label()->pixmap().isNull());
}

}  // namespace
}  // namespace gui
