// The key manager, the wait dialog and the sample download dialog, offscreen,
// with their callbacks and the download control faked.
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QShortcut>
#include <QSlider>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <QMimeData>
#include <QTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <regex>
#include <thread>
#include <unistd.h>

#include "gui/CredentialsDialog.hpp"
#include "gui/GuiCaller.hpp"
#include "gui/ModalDialog.hpp"
#include "gui/ProgressBarSink.hpp"
#include "gui/SampleDownloadDialog.hpp"
#include "gui/WaitDialog.hpp"
#include "gui/placement.hpp"
#include "gui/right_click_menu.hpp"
#include "gui_test_support.hpp"

namespace {

using datetimeentry::wall_clock;
using gui::CredentialsDialog;
using gui::SampleDownloadDialog;
using gui::WaitDialog;
using guitest::MessageBoxCloser;

// ---- Key manager -------------------------------------------------------------------------------------------------

// The application's rule for a key: 16 bytes in hexadecimal, blanks allowed
// around the pairs of digits.
bool key_format_ok(const std::string& key) {
    static const std::regex pairs("^ *([0-9A-Fa-f]{2} *){16}$");
    return std::regex_match(key, pairs);
}

// Stands in for the application's key setter. It records every (level, key) the dialog hands over,
// in order, and answers with key_format_ok, so the dialog sees a refusal exactly when the format
// is wrong. The lambda captures `this`, so the sink must outlive any dialog holding its setter.
struct KeySink {
    std::vector<std::pair<std::string, std::string>> calls;
    CredentialsDialog::KeySetter setter() {
        return [this](const std::string& level, const std::string& key) {
            calls.emplace_back(level, key);
            return key_format_ok(key);
        };
    }
};

// Each test gets a shown 800x600 parent window. Reopening replaces `dialog`, which destroys the
// previous dialog.
struct KeyManager : ::testing::Test {
    QWidget root;
    KeySink keys;
    int cancels = 0;
    std::unique_ptr<CredentialsDialog> dialog;

    void SetUp() override {
        root.resize(800, 600);
        root.show();
    }
    // With `with_cancel` false, an empty std::function is passed, so the dialog has no cancel
    // callback and `cancels` can only stay 0. The title passed here is what LooksAsItShould
    // checks.
    void open(bool with_cancel = true) {
        dialog = std::make_unique<CredentialsDialog>(
            &root, keys.setter(), with_cancel ? std::function<void()>([this] { ++cancels; }) : std::function<void()>{},
            QStringLiteral("Key Manager"));
        dialog->show();
    }
    // The entry is cleared first because keyClicks appends. Real key events go through the entry's
    // own input handling, unlike setText.
    void type_key(const QString& key) {
        dialog->access_key_entry()->clear();
        QTest::keyClicks(dialog->access_key_entry(), key);
    }
};

// The default state: Customer level chosen, Customer and Distributor offered, a masked and empty
// key field, and Cut, Copy and Paste in that order. The later tests pick menu actions by index, so
// they depend on that order.
TEST_F(KeyManager, LooksAsItShould) {
    open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Key Manager"));
    EXPECT_EQ(dialog->access_level(), QStringLiteral("Customer"));
    EXPECT_EQ(dialog->access_level_options()->text(), QStringLiteral("Customer"));
    QStringList offered;
    for (QAction* a : dialog->access_level_options()->menu()->actions()) offered << a->text();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Customer"), QStringLiteral("Distributor")}));
    EXPECT_EQ(dialog->access_key_entry()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog->access_key_entry()->text().isEmpty());
    EXPECT_EQ(dialog->ok_button()->text(), QStringLiteral("Ok"));
    EXPECT_EQ(dialog->cancel_button()->text(), QStringLiteral("Cancel"));
    QStringList edit;
    for (QAction* a : dialog->edit_menu()->menu()->actions()) edit << a->text();
    EXPECT_EQ(edit, (QStringList{QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Paste")}));
    // A partial key is typed before the shot so the picture shows the masked field with something
    // in it.
    type_key(QStringLiteral("00112233"));
    guitest::save_shot(dialog.get(), QStringLiteral("key_manager"));
}

TEST_F(KeyManager, AcceptedKeysCloseAndAreHandedOverAsTyped) {
    // All three share the same digits but differ in blanks and letter case. Each must be handed
    // over exactly as typed, not normalised.
    const char* accepted[] = {
        "00112233445566778899aabbccddeeff",
        "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF",
        "  00112233445566778899AaBbCcDdEeFf  ",
    };
    for (const char* key : accepted) {
        // Each key gets a fresh dialog and an empty record, so the size-1 check below is about
        // this key alone.
        keys.calls.clear();
        open();
        type_key(QString::fromLatin1(key));
        // Declared before ok() so that any box raised by ok() lands in `seen`. For an accepted key
        // that list must stay empty.
        MessageBoxCloser boxes;
        dialog->ok();
        EXPECT_TRUE(boxes.seen.empty()) << key;
        EXPECT_FALSE(dialog->isVisible()) << key;
        ASSERT_EQ(keys.calls.size(), 1u);
        // No level was chosen, so the default "Customer" goes with the key.
        EXPECT_EQ(keys.calls[0], (std::pair<std::string, std::string>{"Customer", key}));
        // The key does not stay in the closed dialog.
        EXPECT_TRUE(dialog->access_key_entry()->text().isEmpty()) << key;
    }
    EXPECT_EQ(cancels, 0);
}

TEST_F(KeyManager, RefusedKeysShowTheErrorAndStayOpenForCorrection) {
    // Each entry breaks one rule of key_format_ok: no digits at all, 15 pairs, 17 pairs, a non-hex
    // letter, and a blank inside the first pair.
    const char* refused[] = {
        "",
        "00112233445566778899aabbccddee",      // 30 digits
        "00112233445566778899aabbccddeeff00",  // 34 digits
        "00112233445566778899aabbccddeefg",    // a letter outside 0-9, A-F
        "0 0112233445566778899aabbccddeeff",   // a blank inside a pair
    };
    // A single dialog serves the whole loop. The assertions show that a refusal leaves it open, so
    // every wrong key can be retried in place.
    open();
    for (const char* key : refused) {
        type_key(QString::fromLatin1(key));
        MessageBoxCloser boxes;
        dialog->ok();
        // ASSERT ends the test at the first key without exactly one box, so the indexing below is
        // never out of range.
        ASSERT_EQ(boxes.seen.size(), 1u) << key;
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("error"));
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Incorrect key format"));
        EXPECT_TRUE(dialog->isVisible()) << key;
        EXPECT_EQ(dialog->access_key_entry()->text(), QString::fromLatin1(key));  // kept for correction
    }
    // After the refusals a valid key with the other level closes the dialog. back() is used
    // because refused keys are handed to the setter too, as the keyboard test further down
    // expects.
    type_key(QStringLiteral("00112233445566778899aabbccddeeff"));
    dialog->set_access_level(QStringLiteral("Distributor"));
    dialog->ok();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(keys.calls.back().first, "Distributor");
}

// Return in the key field behaves as Ok with a valid key. Escape behaves as Cancel: the callback
// runs once, nothing more reaches the setter, and the partial "0011" is cleared.
TEST_F(KeyManager, ReturnActsAsOkAndEscapeAsCancel) {
    open();
    type_key(QStringLiteral("00112233445566778899aabbccddeeff"));
    QTest::keyClick(dialog->access_key_entry(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(keys.calls.size(), 1u);

    open();
    type_key(QStringLiteral("0011"));
    QTest::keyClick(dialog->access_key_entry(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(keys.calls.size(), 1u);  // nothing handed over on Cancel
    EXPECT_TRUE(dialog->access_key_entry()->text().isEmpty());
}

// Runs every closing route with and without a cancel callback. Without one the dialog still hides
// and `cancels` stays 0. With one, each of the three routes counts exactly once, for 3 in all.
TEST_F(KeyManager, CancelCallsTheCallbackOnceWhenThereIsOne) {
    for (const bool with_cancel : {true, false}) {
        cancels = 0;
        // Cancel button, Escape, the window's close button.
        for (int way = 0; way < 3; ++way) {
            open(with_cancel);
            if (way == 0) QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
            if (way == 1) QTest::keyClick(dialog.get(), Qt::Key_Escape);
            // The call is qualified as QWidget::close so it takes the widget's close-event route,
            // as the window's close button would, even if the dialog declares a close of its own.
            if (way == 2) dialog->QWidget::close();
            EXPECT_FALSE(dialog->isVisible()) << way;
        }
        EXPECT_EQ(cancels, with_cancel ? 3 : 0);
    }
}

// ask() does not return while the dialog is open, so the check runs from guitest::soon inside
// ask's wait. It finds the dialog as the top dialog, checks that it is visible and placed where
// key_manager_position puts it over root's global rectangle, then enters a key and presses Ok to
// let ask return.
TEST_F(KeyManager, AskReturnsOnceTheDialogHasClosed) {
    bool seen_open = false;
    guitest::soon([&] {
        auto* d = qobject_cast<CredentialsDialog*>(gui::WindowDisabler::top_dialog());
        // This ASSERT only returns from the lambda. The checks after ask then fail on their own if
        // the dialog was not found.
        ASSERT_NE(d, nullptr);
        seen_open = d->isVisible();
        // Centred over the root window.
        const QPoint origin = root.mapToGlobal(QPoint(0, 0));
        const gui::Point at = gui::key_manager_position({origin.x(), origin.y(), root.width(), root.height()},
                                                        d->width(), d->height());
        EXPECT_EQ(d->pos(), QPoint(at.x, at.y));
        QTest::keyClicks(d->access_key_entry(), QStringLiteral("ffeeddccbbaa99887766554433221100"));
        d->ok();
    });
    // Called without a cancel callback or title. It returns only after the soon callback's ok()
    // closed the dialog, which is why the calls are already recorded below.
    CredentialsDialog::ask(&root, keys.setter());
    EXPECT_TRUE(seen_open);
    ASSERT_EQ(keys.calls.size(), 1u);
    EXPECT_EQ(keys.calls[0].second, "ffeeddccbbaa99887766554433221100");
}

// Global because qInstallMessageHandler takes a plain function pointer, which cannot capture a
// test's state.
std::vector<QString> captured_messages;
void capture_message(QtMsgType, const QMessageLogContext&, const QString& text) { captured_messages.push_back(text); }

// Every Qt message logged while a refused key and then an accepted key go through the dialog is
// captured. The previous handler is restored before checking. "0f1e2d3c" is the prefix both keys
// share, so finding it in any message would show key text leaking into the log.
TEST_F(KeyManager, TheKeyAppearsInNoMessageOfTheProcess) {
    captured_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture_message);
    open();
    // One digit short of 32, so the first ok() is refused and raises the error box.
    type_key(QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f"));  // refused: 31 digits
    {
        MessageBoxCloser boxes;
        dialog->ok();
    }
    type_key(QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
    dialog->ok();
    qInstallMessageHandler(previous);
    for (const QString& m : captured_messages) EXPECT_FALSE(m.contains(QStringLiteral("0f1e2d3c"))) << m.toStdString();
    EXPECT_FALSE(dialog->isVisible());
}

// Paste and Copy are picked by index 2 and 1, following the Cut, Copy, Paste order checked in
// LooksAsItShould. The clipboard is set to "clip" before Copy. Finding "clip" still there
// afterwards shows that copying the selected key put nothing on the clipboard.
TEST_F(KeyManager, PasteFromTheEditMenuWorksAndCopyNeverExposesTheKey) {
    open();
    QApplication::clipboard()->setText(QStringLiteral("00112233445566778899aabbccddeeff"));
    // The menu is shown over the entry before an action is triggered, and closed afterwards, so
    // each action acts on the key field.
    dialog->edit_menu()->show_menu(dialog->access_key_entry(), QPoint(10, 10));
    dialog->edit_menu()->menu()->actions()[2]->trigger();  // Paste
    EXPECT_EQ(dialog->access_key_entry()->text(), QStringLiteral("00112233445566778899aabbccddeeff"));
    dialog->edit_menu()->menu()->close();

    QApplication::clipboard()->setText(QStringLiteral("clip"));
    dialog->access_key_entry()->selectAll();
    dialog->edit_menu()->show_menu(dialog->access_key_entry(), QPoint(10, 10));
    dialog->edit_menu()->menu()->actions()[1]->trigger();  // Copy
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("clip"));
    dialog->edit_menu()->menu()->close();
}

// ---- Wait dialog --------------------------------------------------------------------------------------------------

struct WaitDialogTest : ::testing::Test {
    // A shown 1000x700 parent. The centring check in ShowsTheMessageCentredAndBlocksTheApplication
    // derives its numbers from this size.
    QWidget root;
    int cancels = 0;
    void SetUp() override {
        root.resize(1000, 700);
        root.show();
    }
    // The dialog's timer is stopped, so ticks happen only when a test calls update_gif. Every
    // cancel, from a button or a time-out, increments the fixture's `cancels`.
    std::unique_ptr<WaitDialog> make(const QString& animation = QString::fromLatin1(WaitDialog::WAIT_FOR_READER_ANI)) {
        auto dialog = std::make_unique<WaitDialog>(&root, [this] { ++cancels; }, QString(), std::nullopt, animation);
        dialog->tick_timer()->stop();  // the test ticks by hand
        return dialog;
    }
};

// The default animation has 15 frames. A dialog that has never been ticked shows frame index 2,
// and one tick moves it to 3.
TEST_F(WaitDialogTest, BuiltHiddenShowsTheThirdFrameFirst) {
    auto dialog = make();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->frame_count(), 15u);
    EXPECT_EQ(dialog->shown_frame(), 2);
    dialog->update_gif();
    EXPECT_EQ(dialog->shown_frame(), 3);
}

// The third argument is the time-out in seconds. The 600x130 dialog is centred on the parent: the
// centre (500, 350) less half the size (300, 65) gives (200, 285) from root's global origin.
// isVisibleTo is used for the picture because it asks about the label within the dialog, apart
// from the dialog's own visibility.
TEST_F(WaitDialogTest, ShowsTheMessageCentredAndBlocksTheApplication) {
    auto dialog = make();
    dialog->show(QStringLiteral("Reading Parameters. Hold NFC reader in place"), true, 20);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->message_label()->text(), QStringLiteral("Reading Parameters. Hold NFC reader in place"));
    EXPECT_TRUE(dialog->image_label()->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->size(), QSize(600, 130));
    const QPoint origin = root.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(dialog->pos(), origin + QPoint(500 - 300, 350 - 65));
    // Events are pumped before the shot so the shown dialog has been laid out and painted.
    guitest::pump();
    guitest::save_shot(dialog.get(), QStringLiteral("wait_dialog"));

    // The second argument hides or shows the picture on every show, so a later show with true
    // brings it back.
    dialog->show(QStringLiteral("Requesting Sample. Hold NFC reader in place"), false);
    EXPECT_FALSE(dialog->image_label()->isVisibleTo(dialog.get()));
    dialog->show(QStringLiteral("again"), true);
    EXPECT_TRUE(dialog->image_label()->isVisibleTo(dialog.get()));
}

// 20 s at one tick per 100 ms is 200 ticks. The callback runs and the dialog hides on tick 201,
// not before. A thousand further ticks bring no second call because the count ends with its show.
TEST_F(WaitDialogTest, TimeOutFiresOnTick201OncePerShow) {
    auto dialog = make();
    dialog->show(QStringLiteral("waiting"), true, 20);
    for (int tick = 1; tick <= 200; ++tick) dialog->update_gif();
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(dialog->isVisible());
    dialog->update_gif();  // tick 201
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dialog->isVisible());
    for (int tick = 0; tick < 1000; ++tick) dialog->update_gif();
    EXPECT_EQ(cancels, 1);

    // A second show while shown restarts the count.
    dialog->show(QStringLiteral("waiting"), true, 20);
    for (int tick = 0; tick < 150; ++tick) dialog->update_gif();
    dialog->show(QStringLiteral("still waiting"), true, 20);
    for (int tick = 0; tick < 200; ++tick) dialog->update_gif();
    EXPECT_EQ(cancels, 1);
    dialog->update_gif();
    EXPECT_EQ(cancels, 2);
}

// The callback of a time-out can wait on the user (a message box over the
// dialog) while the dialog's timer goes on ticking: it ends the tasks once.
TEST_F(WaitDialogTest, ATimeOutWhoseCallbackWaitsOnTheUserFiresOnce) {
    WaitDialog* shown = nullptr;
    int ticks_in_callback = 0;
    WaitDialog dialog(&root, [&] {
        ++cancels;
        if (cancels > 1) return;
        EXPECT_TRUE(shown->isVisible());
        for (; ticks_in_callback < 1000; ++ticks_in_callback) shown->update_gif();
    });
    // Set after construction because the callback reads `shown` and the dialog must exist first.
    shown = &dialog;
    dialog.tick_timer()->stop();
    dialog.show(QStringLiteral("waiting"), true, 20);
    for (int tick = 0; tick <= 200; ++tick) dialog.update_gif();
    EXPECT_EQ(ticks_in_callback, 1000);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dialog.isVisible());

    // Shown again meanwhile (a node's read), it counts a time-out of its own.
    cancels = 0;
    ticks_in_callback = 0;
    WaitDialog again(&root, [&] {
        if (++cancels > 1) return;
        shown->show(QStringLiteral("reading"), true, 20);
        for (int tick = 0; tick <= 200; ++tick) shown->update_gif();
    });
    shown = &again;
    again.tick_timer()->stop();
    again.show(QStringLiteral("waiting"), true, 20);
    for (int tick = 0; tick <= 200; ++tick) again.update_gif();
    EXPECT_EQ(cancels, 2);
}

// ---- Wait dialog: callbacks that wait in the "abandoned" box, on the dialog's own timer sped up --------------------

QMessageBox* box_up() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    }
    return nullptr;
}

// The cancel callback as the window's: its first call waits in a message box
// until the user (a timer of the test) closes it; later calls return at once.
// Each tick of the dialog's timer is counted, and the timer runs every 1 ms,
// so that its 20 s are 200 ticks of a few milliseconds.
struct BoxedCallback {
    QWidget& root;
    std::unique_ptr<WaitDialog> dialog;
    std::function<void()> in_first_call;  // run before the box opens
    int calls = 0;
    bool box_closed = false;
    long ticks = 0;
    long counted_at_second_call = -1;  // the time-out count when the second call came

    explicit BoxedCallback(QWidget& owner) : root(owner) {
        dialog = std::make_unique<WaitDialog>(&root, [this] {
            // Second and later calls only record the dialog's time-out counter at that moment and
            // return. This is what the tests read to tell which show a time-out was counted from.
            if (++calls > 1) {
                counted_at_second_call = dialog->ticker().timeout_counter();
                return;
            }
            // Run before message_box, so whatever it does (a show, starting a worker) happens
            // before the callback starts waiting on the box.
            if (in_first_call) in_first_call();
            gui::message_box(&root, QMessageBox::Information, QStringLiteral("Info"),
                             QStringLiteral("Sample Download abandoned\nKept 7 samples"));
            // Set only after message_box returns, which is what run_box waits for.
            box_closed = true;
        });
        // This extra connection counts every firing of the dialog's own timer, including those
        // that come while the callback is still waiting in its box.
        QObject::connect(dialog->tick_timer(), &QTimer::timeout, [this] { ++ticks; });
        dialog->tick_timer()->setInterval(1);
    }

    // Every few milliseconds while the box is up, `step` says whether the user
    // is done with it; then, or after a long bound, the box is closed. False
    // when the bound ended it.
    bool run_box(const std::function<bool()>& step, const std::function<void()>& start) {
        // `done` is sticky: once `step` has said yes, the box is closed on the next poll even if
        // `step` would now say no.
        bool done = false;
        QTimer user;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 2 ms and does nothing while no box is up. Once `step` is satisfied, or after
        // 20 s, it answers the box with Ok, which lets message_box in the callback return.
        QObject::connect(&user, &QTimer::timeout, [&] {
            QMessageBox* box = box_up();
            if (!box) return;
            done = done || step();
            if (done || std::chrono::steady_clock::now() > give_up) box->done(QMessageBox::Ok);
        });
        // Started before `start()` so the poll is running by the time a tick of the dialog brings
        // up the box.
        user.start(2);
        start();
        // Both must hold: the box closed and the bound not being what closed it. A box never shown
        // leaves box_closed false after spin_until's 40 s.
        return spin_until([&] { return box_closed; }) && done;
    }

    // Ticks on for `n` more ticks, with a long bound.
    bool tick_on(long n) {
        // The target is taken from the count now. For example, with 512 ticks so far, tick_on(300)
        // waits until 812.
        const long until = ticks + n;
        return spin_until([&] { return ticks >= until; });
    }

    // Runs an event loop until `done`, or for at most 40 s. (QTest::qWaitFor
    // sleeps between its rounds and would slow the 1 ms ticks down.)
    static bool spin_until(const std::function<bool()>& done) {
        // Checks the condition every 1 ms. A single-shot timer tied to the loop quits it after 40
        // s, and the loop is not entered at all if the condition already holds. The result is the
        // condition itself, so a loop ended by the bound reports false.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done()) loop.quit();
        });
        check.start(1);
        QTimer::singleShot(std::chrono::seconds(40), &loop, &QEventLoop::quit);
        if (!done()) loop.exec();
        return done();
    }
};

// Rule: every wait dialog shown counts its own time-out from 0, whatever a
// callback waits in meanwhile: shown from the time-out's callback, from
// another thread while the callback's box is up, or over Cancel's box.
TEST_F(WaitDialogTest, AShowWhileACallbackWaitsInABoxTimesOutOfItsOwn) {
    // One row per way of getting a second show in while the first callback waits in its box. Each
    // way expects the second show to time out on its own, except the one that hides the dialog
    // again.
    struct Way {
        const char* label;
        bool by_cancel;     // the first call comes from Cancel, not from the time-out
        bool from_thread;   // shown by a worker through a blocking call, as the application does
        bool hidden_again;  // the worker hides it again before its time-out
    };
    const Way ways[] = {
        {"shown from the time-out's callback", false, false, false},
        {"shown from a worker over the time-out's box", false, true, false},
        {"shown from a worker over Cancel's box", true, true, false},
        {"shown and hidden from a worker over the time-out's box", false, true, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        // A fresh dialog, counters and GUI caller for each way, so nothing carries over between
        // rows.
        BoxedCallback t(root);
        WaitDialog& dialog = *t.dialog;
        gui::GuiCaller caller;
        std::thread worker;
        long hidden_at = -1;
        const QString reading = QStringLiteral("Reading Parameters. Hold NFC reader in place");
        // Without a worker, the dialog is shown directly from the callback. Otherwise a worker
        // thread shows it through caller.call and, for the hidden-again row, closes it the same
        // way and records the tick of the hide.
        t.in_first_call = [&] {
            if (!way.from_thread) return dialog.show(reading, true, 20);
            worker = std::thread([&] {
                caller.call([&] { dialog.show(reading, true, 20); });
                if (way.hidden_again) caller.call([&] {
                    dialog.close();
                    hidden_at = t.ticks;
                });
            });
        };
        // For the hidden-again row the box is answered 600 ticks after the hide, well past a
        // 200-tick time-out, so a time-out counted against the hidden show would have arrived.
        // Otherwise it is answered as soon as the second call has come.
        const bool done = t.run_box(
            [&] { return way.hidden_again ? hidden_at >= 0 && t.ticks >= hidden_at + 600 : t.calls >= 2; },
            [&] {
                // The first show starts the first 20 s count. With `by_cancel`, clicking Cancel at
                // once makes Cancel, not the time-out, the first call of the callback.
                dialog.show(QStringLiteral("Place and hold the NFC reader onto the node"), true, 20);
                if (way.by_cancel) dialog.cancel_button()->click();
            });
        // The caller is closed and the worker joined before the checks, so no worker outlives this
        // round's dialog.
        caller.close();
        if (worker.joinable()) worker.join();
        EXPECT_TRUE(done) << "calls " << t.calls << ", ticks " << t.ticks;
        if (way.hidden_again) {
            EXPECT_EQ(t.calls, 1);
        } else {
            EXPECT_EQ(t.calls, 2);
            // The counter read in the second call is 200, the full count of the show made during
            // the first call, not a count carried on from the first show.
            EXPECT_EQ(t.counted_at_second_call, 200);  // 20 s of 0.1 s ticks, from its own show
        }
        EXPECT_FALSE(dialog.isVisible());
        // Once per show: the ticks that follow end nothing more.
        const int calls = t.calls;
        EXPECT_TRUE(t.tick_on(300));
        EXPECT_EQ(t.calls, calls);
    }
}

// One call per show, whatever reaches the dialog while a callback waits in
// its box: the time-out's callback is not run again by Cancel, Escape or the
// window system's close request on the dialog, and Cancel's is not run
// again by that show's time-out.
TEST_F(WaitDialogTest, WhileACallbackWaitsInABoxNothingCallsItAgain) {
    // Run once with the time-out's box and once with Cancel's box as the wait in progress.
    for (const bool by_cancel : {false, true}) {
        SCOPED_TRACE(by_cancel ? "Cancel's box" : "the time-out's box");
        BoxedCallback t(root);
        WaitDialog& dialog = *t.dialog;
        int close_requests = 0;
        // Counts each Close event reaching the dialog and returns false, so the events are still
        // delivered and the filter only observes.
        struct CloseCount : QObject {
            int& seen;
            explicit CloseCount(int& n) : seen(n) {}
            bool eventFilter(QObject*, QEvent* event) override {
                seen += event->type() == QEvent::Close;
                return false;
            }
        } close_count(close_requests);
        dialog.installEventFilter(&close_count);
        long asked_at = -1;
        const bool done = t.run_box(
            [&] {
                // On the first poll with the box up, a press on Cancel, an Escape and a
                // window-system close request are sent to the dialog's window, and the tick is
                // recorded. The button's centre is mapped into dialog coordinates because the
                // press goes to the window.
                if (asked_at < 0) {
                    asked_at = t.ticks;
                    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {},
                                      dialog.cancel_button()->mapTo(&dialog, dialog.cancel_button()->rect().center()));
                    QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
                    QWindowSystemInterface::handleCloseEvent(dialog.windowHandle());
                    return false;
                }
                // Past the show's 200 ticks.
                return close_requests > 0 && t.ticks >= asked_at + 400;
            },
            [&] {
                dialog.show(QStringLiteral("Reading Parameters. Hold NFC reader in place"), true, 20);
                if (by_cancel) dialog.cancel_button()->click();
            });
        EXPECT_TRUE(done) << "close requests " << close_requests << ", ticks " << t.ticks;
        // Despite the press, Escape, close request and passing time-out, the callback ran exactly
        // once.
        EXPECT_EQ(t.calls, 1);
        EXPECT_FALSE(dialog.isVisible());
        dialog.removeEventFilter(&close_count);
    }
}

// Closing ends the count: a thousand ticks after close() fire nothing. A show with std::nullopt
// sets no time-out, so a thousand ticks neither fire nor hide it.
TEST_F(WaitDialogTest, CloseStopsTheCountAndNoTimeOutMeansNone) {
    auto dialog = make();
    dialog->show(QStringLiteral("waiting"), true, 20);
    dialog->close();
    for (int tick = 0; tick < 1000; ++tick) dialog->update_gif();
    dialog->show(QStringLiteral("forever"), true, std::nullopt);
    for (int tick = 0; tick < 1000; ++tick) dialog->update_gif();
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(dialog->isVisible());
}

// Button press, Return, Escape and the widget close route each hide the dialog and run the
// callback once. `way` doubles as the expected running total and the failure label.
TEST_F(WaitDialogTest, ButtonKeysAndCloseButtonCancel) {
    auto dialog = make();
    int way = 0;
    for (const auto& cancel_it : std::vector<std::function<void()>>{
             [&] { QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton); },
             [&] { QTest::keyClick(dialog.get(), Qt::Key_Return); },
             [&] { QTest::keyClick(dialog.get(), Qt::Key_Escape); },
             [&] { dialog->QWidget::close(); },
         }) {
        dialog->show(QStringLiteral("waiting"), true, 20);
        cancel_it();
        EXPECT_FALSE(dialog->isVisible()) << way;
        EXPECT_EQ(cancels, ++way);
    }
}

// The missing resource leaves no frames. The picture stays hidden even though the show asked for
// it. A 1 s time-out is 10 ticks, so it fires on the 11th, and Cancel still works.
TEST_F(WaitDialogTest, WithoutItsAnimationItStillCancelsAndTimesOut) {
    auto dialog = make(QStringLiteral(":/img/no_such_animation.gif"));
    EXPECT_EQ(dialog->frame_count(), 0u);
    dialog->show(QStringLiteral("no picture"), true, 1);
    EXPECT_FALSE(dialog->image_label()->isVisibleTo(dialog.get()));
    for (int tick = 0; tick < 11; ++tick) dialog->update_gif();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dialog->isVisible());
    dialog->show(QStringLiteral("no picture"), true, 20);
    QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
    EXPECT_EQ(cancels, 2);
}

// A dialog built with only its parent has no callback, so cancel() just hides it.
TEST_F(WaitDialogTest, CancelWithoutCallbackOnlyHides) {
    WaitDialog dialog(&root);
    dialog.tick_timer()->stop();
    dialog.show(QStringLiteral("waiting"), true, 20);
    dialog.cancel();
    EXPECT_FALSE(dialog.isVisible());
}

// Uses the real timer, already running at 100 ms right after construction. A 0.3 s time-out is
// waited for up to 20 s, then 300 ms more must bring no second call.
TEST_F(WaitDialogTest, TheTimerTicksEveryHundredMilliseconds) {
    WaitDialog dialog(&root, [this] { ++cancels; });
    EXPECT_EQ(dialog.tick_timer()->interval(), 100);
    EXPECT_TRUE(dialog.tick_timer()->isActive());
    dialog.show(QStringLiteral("short"), true, 0.3);
    // The time-out counts ticks, which a loaded machine spaces out: it is waited for, and
    // then it has come once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancels > 0; }, 20000));
    QTest::qWait(300);
    EXPECT_EQ(cancels, 1);
}

// ---- Sample download dialog -------------------------------------------------------------------------------------

struct FakeDownloadControl : app::SampleDownloadControl {
    struct Init {
        std::shared_ptr<app::ProgressSink> sink;
        nfc::UtcTime start, end;
        std::filesystem::path path;
        nfc::OutputFileType types;
    };
    std::vector<Init> inits;
    int ends = 0;
    void init_sample_download(std::shared_ptr<app::ProgressSink> progress_bar, nfc::UtcTime start_datetime,
                              nfc::UtcTime end_datetime, const std::filesystem::path& output_path,
                              nfc::OutputFileType output_filetype) override {
        // The sink is kept, so tests can compare it with the dialog's own progress sink.
        inits.push_back({std::move(progress_bar), start_datetime, end_datetime, output_path, output_filetype});
    }
    void end_sample_download() override { ++ends; }
};

// Builds a UTC time point from a civil date and time with the chrono calendar types. For example,
// utc(2026, 6, 10, 10, 0) is 10:00:00 on that day, seconds defaulting to 0.
nfc::UtcTime utc(int y, unsigned m, unsigned d, int h, int min, int s = 0) {
    using namespace std::chrono;
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
}

// The dialog gets a fixed clock reading 15/06/2026 12:34:56 and a fake folder chooser. The chooser
// counts its calls, keeps the initial folder it was given and answers `chooser_answer`, where an
// empty answer stands for a cancelled chooser. `saved_cwd` is captured at construction because
// some tests change the working folder.
struct DownloadDialog : ::testing::Test {
    QWidget top;
    FakeDownloadControl control;
    QString chooser_answer;
    int chooser_calls = 0;
    QString chooser_initial;
    QTemporaryDir folder;
    QString saved_cwd = QDir::currentPath();
    std::unique_ptr<SampleDownloadDialog> dialog;

    // Some tests call SetUp again to get a new dialog after one has closed. The make_unique
    // replaces and destroys the old dialog.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        top.resize(900, 600);
        top.show();
        dialog = std::make_unique<SampleDownloadDialog>(
            &top, control, QStringLiteral("Sample Downloader"),
            guitest::fixed_clock(QDate(2026, 6, 15), QTime(12, 34, 56)), [this](QWidget*, const QString& initial) {
                ++chooser_calls;
                chooser_initial = initial;
                return chooser_answer;
            });
        dialog->show();
    }
    // Restores the working folder that AnEmptyFolderFieldTestsAndHandsOverTheWorkingFolder and
    // others change, so later tests see the original one.
    void TearDown() override { QDir::setCurrent(saved_cwd); }

    // Chooses `path` in the (fake) folder chooser.
    void choose(const QString& path) {
        chooser_answer = path;
        QTest::mouseClick(dialog->browse_button(), Qt::LeftButton);
    }
    // Sets an entry's value through its drop-down.
    static void enter(datetimeentry::DateTimeEntry* entry, QDate day, const char* time) {
        entry->drop_down();
        entry->calendar()->setSelectedDate(day);
        entry->time_entry()->setText(QString::fromLatin1(time));
        entry->ok();
    }
};

TEST_F(DownloadDialog, OpensWithItsFirstValues) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Sample Downloader"));
    // The 530x220 dialog is centred on the screen, not on `top`: the screen's centre less (265,
    // 110).
    EXPECT_EQ(dialog->size(), QSize(530, 220));
    const QSize screen = top.screen()->geometry().size();
    EXPECT_EQ(dialog->pos(), QPoint(screen.width() / 2 - 265, screen.height() / 2 - 110));
    // From the fixed clock, start is the day's midnight and end is the clock time with seconds
    // dropped, so 12:34:56 shows as 12:34:00.
    EXPECT_EQ(dialog->start_entry()->text(), QStringLiteral("15/06/2026 00:00:00"));
    EXPECT_EQ(dialog->end_entry()->text(), QStringLiteral("15/06/2026 12:34:00"));
    EXPECT_TRUE(dialog->output_directory_entry()->text().isEmpty());
    EXPECT_EQ(dialog->filetype_kvx_label()->text(), QStringLiteral("KVX"));
    EXPECT_EQ(dialog->progress_bar()->value(), 0);
    EXPECT_EQ(dialog->start_button()->text(), QStringLiteral("Start Download"));
    EXPECT_EQ(dialog->close_button()->text(), QStringLiteral("Close"));
    guitest::pump();
    guitest::save_shot(dialog.get(), QStringLiteral("sample_download"));
}

// The folder field keeps its chosen text through typing, Backspace, Delete, a Ctrl+V paste and
// Return. Return there does not close the dialog, unlike Return on the dialog itself. The date
// entry likewise keeps its text through typing, Backspace and Tab.
TEST_F(DownloadDialog, KeysChangeNeitherTheFolderNorTheDates) {
    choose(folder.path());
    const QString chosen = dialog->output_directory_entry()->text();
    const QString start = dialog->start_entry()->text();
    dialog->output_directory_entry()->setFocus();
    QTest::keyClicks(dialog->output_directory_entry(), QStringLiteral("abc"));
    QTest::keyClick(dialog->output_directory_entry(), Qt::Key_Backspace);
    QTest::keyClick(dialog->output_directory_entry(), Qt::Key_Delete);
    QTest::keyClick(dialog->output_directory_entry(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(dialog->output_directory_entry(), Qt::Key_Return);
    EXPECT_EQ(dialog->output_directory_entry()->text(), chosen);
    EXPECT_TRUE(dialog->isVisible());  // Return was swallowed too

    QTest::keyClicks(dialog->start_entry(), QStringLiteral("01/01/2020"));
    QTest::keyClick(dialog->start_entry(), Qt::Key_Backspace);
    QTest::keyClick(dialog->start_entry(), Qt::Key_Tab);
    EXPECT_EQ(dialog->start_entry()->text(), start);
    EXPECT_TRUE(dialog->isVisible());
}

// The keyboard gets round the whole dialog: Tab leaves every field, the
// folder field and the date entries included, and Escape closes the dialog
// from any of them.
TEST_F(DownloadDialog, TabGoesRoundEveryFieldAndEscapeClosesFromAnyOfThem) {
    // The window is made active and waited for, so focusWidget() reflects keyboard focus inside
    // this dialog.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->output_directory_entry()->setFocus();
    const QString folder_text = dialog->output_directory_entry()->text();
    const QString start = dialog->start_entry()->text();
    std::vector<QWidget*> reached;
    // Twelve Tabs are enough to go round the dialog. The folder field appearing twice in `reached`
    // shows the focus wrapped back to it instead of getting stuck.
    for (int step = 0; step < 12; ++step) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        reached.push_back(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    const auto got_to = [&](QWidget* w) { return std::find(reached.begin(), reached.end(), w) != reached.end(); };
    EXPECT_TRUE(got_to(dialog->close_button())) << "Tab stopped before Close";
    EXPECT_TRUE(got_to(dialog->start_entry()));
    EXPECT_TRUE(got_to(dialog->end_entry()));
    EXPECT_EQ(std::count(reached.begin(), reached.end(), dialog->output_directory_entry()), 2) << "Tab did not go round";
    EXPECT_EQ(dialog->output_directory_entry()->text(), folder_text);
    EXPECT_EQ(dialog->start_entry()->text(), start);

    const std::vector<std::function<QWidget*()>> fields = {
        [&] { return dialog->output_directory_entry(); },
        [&] { return dialog->start_entry(); },
        [&] { return dialog->end_entry(); },
    };
    // Escape from each field must close the dialog and end the download once. The first field's
    // Escape closes the dialog, so SetUp builds a fresh one for each following field.
    for (const auto& field : fields) {
        if (!dialog->isVisible()) SetUp();
        const int ends = control.ends;
        field()->setFocus();
        QTest::keyClick(field(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(control.ends, ends + 1);
    }
}

// Only the drop-down changes a date: not the context menu's Delete or Paste,
// not a drop, not the middle button's paste.
TEST_F(DownloadDialog, DatesChangeOnlyThroughTheirDropDowns) {
    auto* entry = dialog->start_entry();
    const QString before = entry->text();

    // The drag-enter and drop are sent straight to the entry, so a dropped text has its chance to
    // replace the date.
    QMimeData dragged;
    dragged.setText(QStringLiteral("01/01/2020 00:00:00"));
    const QPointF at(5, entry->height() / 2);
    QDragEnterEvent drag_enter(at.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(entry, &drag_enter);
    QDropEvent drop(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(entry, &drop);
    EXPECT_EQ(entry->text(), before) << "a drop changed the date";

    entry->setFocus();
    entry->selectAll();
    bool menu_seen = false;
    // If the context event opens a popup menu, this timer marks it seen, triggers any action whose
    // text without mnemonic ampersands starts with "Delete", and closes it. The test expects no
    // menu at all, and the text unchanged either way.
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        menu_seen = true;
        for (QAction* action : menu->actions()) {
            if (action->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Delete"))) action->trigger();
        }
        menu->close();
    });
    picker.start(5);
    QContextMenuEvent context(QContextMenuEvent::Mouse, at.toPoint(), entry->mapToGlobal(at.toPoint()));
    QApplication::sendEvent(entry, &context);
    // Gives a popup time to appear before the poll is stopped.
    QTest::qWait(100);
    picker.stop();
    EXPECT_FALSE(menu_seen) << "the entry offered its edit menu";
    EXPECT_EQ(entry->text(), before);

    // Only platforms with a selection clipboard paste on the middle button, so the check is
    // skipped elsewhere.
    if (QApplication::clipboard()->supportsSelection()) {
        QApplication::clipboard()->setText(QStringLiteral("01/01/2020"), QClipboard::Selection);
        QTest::mouseClick(entry, Qt::MiddleButton, {}, at.toPoint());
        EXPECT_EQ(entry->text(), before) << "the middle button pasted";
    }
    // The drop-down still changes it.
    enter(entry, QDate(2026, 6, 1), "08:00:00");
    // Shown as day/month/year, so 1 June 2026 reads 01/06/2026.
    EXPECT_EQ(entry->text(), QStringLiteral("01/06/2026 08:00:00"));
}

// The toolkit's own folder chooser runs with the grab over the dialog, and its answer fills the field.
TEST(DownloadDialogChooser, TheToolkitsChooserRunsOverTheDialog) {
    // Uses no fake chooser, so browse_out_directory opens the toolkit's QFileDialog. That dialog
    // is answered from a timer polling every 10 ms, because browse_out_directory does not return
    // while the chooser is open.
    QWidget top;
    top.resize(900, 600);
    top.show();
    FakeDownloadControl control;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SampleDownloadDialog dialog(&top, control);
    dialog.show();
    bool seen = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The chooser is found as the top dialog. The poll does nothing until it is up and
        // visible, then picks the temporary folder and accepts.
        auto* chooser = qobject_cast<QFileDialog*>(gui::WindowDisabler::top_dialog());
        if (!chooser || !chooser->isVisible()) return;
        seen = true;
        chooser->setDirectory(folder.path());
        chooser->selectFile(folder.path());
        static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
    });
    answer.start(10);
    dialog.browse_out_directory();
    answer.stop();
    EXPECT_TRUE(seen);
    // The answer is stored in native separators with one trailing separator.
    EXPECT_EQ(dialog.output_directory_entry()->text(), QDir::toNativeSeparators(folder.path()) + QDir::separator());
}

TEST_F(DownloadDialog, ReturnInADateEntryRunsItsOkThenClosesTheDialog) {
    // The time is typed into the start entry's time field and Return sent to the entry. The check
    // expects that time on the clock's date, then the dialog closed and the download ended once.
    dialog->start_entry()->time_entry()->setText(QStringLiteral("01:00:00"));
    QTest::keyClick(dialog->start_entry(), Qt::Key_Return);
    EXPECT_EQ(dialog->start_entry()->get_datetime(), wall_clock(QDate(2026, 6, 15), QTime(1, 0)));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(control.ends, 1);
}

// A click in the folder field itself opens the chooser, once, starting at the working folder.
TEST_F(DownloadDialog, AClickInTheFolderFieldOpensTheChooserAtTheWorkingFolder) {
    chooser_answer = folder.path();
    QTest::mouseClick(dialog->output_directory_entry(), Qt::LeftButton);
    EXPECT_EQ(chooser_calls, 1);
    EXPECT_EQ(chooser_initial, QDir::currentPath());
    EXPECT_EQ(dialog->output_directory_entry()->text(), QDir::toNativeSeparators(folder.path()) + QDir::separator());
}

TEST_F(DownloadDialog, ChosenFoldersEndInOneSeparatorAndCancellingGivesTheWorkingFolder) {
    // The chosen path is normalised: "/./sub/.." collapses to the folder, then one "/" is added.
    // The root "/" keeps its single separator, and an empty answer (a cancelled chooser) gives the
    // working folder.
    choose(folder.path() + QStringLiteral("/./sub/.."));
    EXPECT_EQ(dialog->output_directory_entry()->text(), folder.path() + QStringLiteral("/"));
    choose(QStringLiteral("/"));
    EXPECT_EQ(dialog->output_directory_entry()->text(), QStringLiteral("/"));
    QDir::setCurrent(folder.path());
    choose(QString());
    EXPECT_EQ(dialog->output_directory_entry()->text(), QDir::currentPath() + QStringLiteral("/"));
    // The end of a long path is what shows.
    EXPECT_EQ(dialog->output_directory_entry()->cursorPosition(), dialog->output_directory_entry()->text().size());
}

// Sets the process's time zone for the life of the object.
class ZoneForTest {
public:
    // Remembers whether TZ was set and to what, then sets it and calls tzset so the C library
    // rereads the zone. The destructor restores or unsets it and calls tzset again.
    explicit ZoneForTest(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), before_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneForTest() {
        if (had_) {
            qputenv("TZ", before_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_;
    QByteArray before_;
};

TEST_F(DownloadDialog, StartHandsOverThePeriodAsUtcTheFolderAndKvxOnly) {
    // Whatever the local zone, the fields go over unchanged: a zone far from UTC shows any slip.
    const ZoneForTest zone("<+1345>-13:45");
    ASSERT_EQ(QDateTime::currentDateTime().offsetFromUtc(), (13 * 60 + 45) * 60);
    enter(dialog->start_entry(), QDate(2026, 6, 10), "10:00:00");
    enter(dialog->end_entry(), QDate(2026, 6, 10), "11:30:00");
    choose(folder.path());
    MessageBoxCloser boxes;
    QTest::mouseClick(dialog->start_button(), Qt::LeftButton);
    EXPECT_TRUE(boxes.seen.empty());
    ASSERT_EQ(control.inits.size(), 1u);
    const auto& init = control.inits[0];
    EXPECT_EQ(init.start, utc(2026, 6, 10, 10, 0));
    EXPECT_EQ(init.end, utc(2026, 6, 10, 11, 30));
    // Handed over without the trailing separator that the field shows.
    EXPECT_EQ(QString::fromStdString(init.path.string()), folder.path());  // no trailing separator
    EXPECT_EQ(init.types.csv, 0);
    EXPECT_EQ(init.types.kvx, 1);
    // The download reports to the dialog's own sink. The dialog stays open during the download,
    // and the write test leaves nothing behind in the folder.
    EXPECT_EQ(init.sink, dialog->progress_sink());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    // A second Start hands the present values over again.
    QTest::mouseClick(dialog->start_button(), Qt::LeftButton);
    EXPECT_EQ(control.inits.size(), 2u);
}

TEST_F(DownloadDialog, AnEmptyFolderFieldTestsAndHandsOverTheWorkingFolder) {
    // With the working folder set to the temporary folder, an empty field is handed over as "."
    // and the write test there leaves no file.
    QDir::setCurrent(folder.path());
    QTest::mouseClick(dialog->start_button(), Qt::LeftButton);
    ASSERT_EQ(control.inits.size(), 1u);
    EXPECT_EQ(control.inits[0].path, std::filesystem::path("."));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(DownloadDialog, AFolderThatCannotBeWrittenIsRefusedAndNothingHandedOver) {
    // The first path is chosen while its folder exists, then removed. With a plain file and /proc,
    // that makes three paths that cannot be written to.
    QTemporaryDir gone;
    const QString gone_path = gone.path();
    choose(gone_path);
    gone.remove();
    const QString not_a_folder = folder.filePath(QStringLiteral("plain_file"));
    QFile file(not_a_folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& path : {gone_path, not_a_folder, QStringLiteral("/proc")}) {
        // The fake chooser answers each path. Start is then invoked directly, and one error box
        // must come for each, with nothing handed to the control.
        chooser_answer = path;
        dialog->browse_out_directory();
        MessageBoxCloser boxes;
        dialog->start_sample_download_cmd();
        ASSERT_EQ(boxes.seen.size(), 1u) << path.toStdString();
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Error"));
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Imposible to write to the selected directory"));
    }
    EXPECT_TRUE(control.inits.empty());
    EXPECT_TRUE(dialog->isVisible());
}

// The write test must neither overwrite a file already named file_write_test nor follow a link of
// that name. Both folders still pass, and afterwards each holds just that one entry with its
// contents unchanged.
TEST_F(DownloadDialog, TheWriteTestTouchesNoFileOfTheUser) {
    // A file of that name already there keeps its contents; a link of that name
    // is not followed.
    const QString existing = folder.filePath(QStringLiteral("file_write_test"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("user data");
    file.close();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("precious"));
    QFile precious(target);
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    QTemporaryDir linked;
    ASSERT_TRUE(QFile::link(target, linked.filePath(QStringLiteral("file_write_test"))));

    EXPECT_TRUE(SampleDownloadDialog::check_valid_directory(folder.path()));
    EXPECT_TRUE(SampleDownloadDialog::check_valid_directory(linked.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("user data"));
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), QByteArray("keep me"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("file_write_test")});
    // QDir::System is added so the link itself is listed.
    EXPECT_EQ(QDir(linked.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("file_write_test")});
    // An empty path is not a valid directory.
    EXPECT_FALSE(SampleDownloadDialog::check_valid_directory(QString()));
}

// Close button, Escape, the widget close route and Return each end the download once and close the
// dialog. The sink is taken before closing and must be closed afterwards. From the second way on,
// SetUp builds a fresh dialog.
TEST_F(DownloadDialog, CloseEscapeAndTheCloseButtonEndTheDownloadAndClose) {
    int way = 0;
    for (const auto& close_it : std::vector<std::function<void()>>{
             [&] { QTest::mouseClick(dialog->close_button(), Qt::LeftButton); },
             [&] { QTest::keyClick(dialog.get(), Qt::Key_Escape); },
             [&] { dialog->QWidget::close(); },
             [&] { QTest::keyClick(dialog.get(), Qt::Key_Return); },
         }) {
        if (way > 0) SetUp();
        auto sink = dialog->progress_sink();
        close_it();
        EXPECT_FALSE(dialog->isVisible()) << way;
        EXPECT_EQ(control.ends, ++way);
        EXPECT_TRUE(sink->closed());
    }
}

TEST_F(DownloadDialog, OpenReturnsAtOnceAndCloseDestroysTheDialog) {
    // open() returns at once with a guarded pointer. After Close, posted deferred deletions are
    // flushed and the pointer must be null, so closing destroyed the dialog.
    QPointer<SampleDownloadDialog> opened = SampleDownloadDialog::open(&top, control);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isVisible());
    QTest::mouseClick(opened->close_button(), Qt::LeftButton);
    QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(opened);
}

// ---- What the user meets under each dialog ----------------------------------------------------------------------

template <class Dialog>
Dialog* visible() {
    // The first visible top-level window of type Dialog, or nullptr when none is up.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Once the dialog that `find` finds is up, calls `act` with it from the event
// loop (also inside the dialog's own loop), then `end` from the loop's next
// round: a dialog that ended meanwhile on its own is not ended again.
std::unique_ptr<QTimer> once_up(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
                                std::function<void(QWidget*)> end) {
    // Polls every 10 ms and stops as soon as the dialog is found, so `act` runs once. `end` is
    // posted with the dialog as context, so it is dropped if the dialog is destroyed first. The
    // caller must keep the returned timer alive, because destroying it ends the polling.
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [t = timer.get(), find, act, end] {
        QWidget* dialog = find();
        if (!dialog) return;
        t->stop();
        act(dialog);
        QTimer::singleShot(0, dialog, [dialog, end] { end(dialog); });
    });
    timer->start(10);
    return timer;
}

void spin(int ms = 30) { QTest::qWait(ms); }

// A main window with something for each kind of input: a button, an entry
// holding the keyboard, a slider under the wheel, shortcuts of both reaches.
struct UnderADialog : ::testing::Test {
    QWidget root;
    QPushButton* button = new QPushButton(QStringLiteral("behind"), &root);
    QLineEdit* entry = new QLineEdit(&root);
    QSlider* slider = new QSlider(Qt::Horizontal, &root);
    QFrame* central = new QFrame(&root);
    int clicks = 0;
    std::vector<QString> shortcuts;

    void SetUp() override {
        root.resize(800, 600);
        button->setGeometry(10, 10, 120, 30);
        entry->setGeometry(10, 50, 200, 30);
        slider->setGeometry(10, 90, 200, 30);
        slider->setRange(0, 100);
        slider->setValue(50);
        central->setGeometry(300, 10, 400, 400);
        // The entry keeps the keyboard whatever is pressed or wheeled.
        button->setFocusPolicy(Qt::NoFocus);
        slider->setFocusPolicy(Qt::NoFocus);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        // F5 and Ctrl+S are application-wide shortcuts and F6 only the window's, so both reaches
        // are tried. Ctrl+S sits on an action added to the root.
        auto* application = new QShortcut(QKeySequence(Qt::Key_F5), &root);
        application->setContext(Qt::ApplicationShortcut);
        QObject::connect(application, &QShortcut::activated, [this] { shortcuts.push_back(QStringLiteral("F5")); });
        auto* window = new QShortcut(QKeySequence(Qt::Key_F6), &root);
        QObject::connect(window, &QShortcut::activated, [this] { shortcuts.push_back(QStringLiteral("F6")); });
        auto* action = new QAction(&root);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        action->setShortcutContext(Qt::ApplicationShortcut);
        root.addAction(action);
        QObject::connect(action, &QAction::triggered, [this] { shortcuts.push_back(QStringLiteral("Ctrl+S")); });
        root.show();
        // The window must be active before the entry takes focus, or focus would not settle there.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
        entry->setFocus();
    }

    // Each through the window system, as a user's.
    void press() { QTest::mouseClick(root.windowHandle(), Qt::LeftButton, {}, button->geometry().center()); }
    void type(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window, key, modifiers);
    }
    void wheel() {
        // One wheel notch down (-120) over the slider, delivered through the window system and
        // then given time to arrive.
        const QPoint at = slider->geometry().center();
        QWindowSystemInterface::handleWheelEvent(root.windowHandle(), at, root.mapToGlobal(at), QPoint(),
                                                 QPoint(0, -120));
        spin();
    }
    void shortcut_keys(QWindow* window) {
        type(window, Qt::Key_F5);
        type(window, Qt::Key_F6);
        type(window, Qt::Key_S, Qt::ControlModifier);
    }

    // Press, Alt-Tab and keys, wheel, shortcuts: nothing reaches the main
    // window, and the dialog comes forward with the keyboard.
    void expect_nothing_gets_past(QWidget* dialog) {
        // `alive` catches a dialog destroyed by any of the inputs, so the checks after it do not
        // touch a dead widget.
        QPointer<QWidget> alive(dialog);
        const QString text = entry->text();
        press();
        EXPECT_EQ(clicks, 0) << "a press reached the window";
        // Stands in for Alt-Tab: the window system activates the main window, and the dialog must
        // still be the active window afterwards.
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            root.windowHandle(), Qt::ActiveWindowFocusReason);
        spin();
        ASSERT_TRUE(alive);
        EXPECT_EQ(QApplication::activeWindow(), dialog) << "the window keeps the keyboard after Alt-Tab";
        type(root.windowHandle(), Qt::Key_X);
        EXPECT_EQ(entry->text(), text) << "a key reached the window";
        spin();
        EXPECT_EQ(QApplication::activeWindow(), dialog) << "a key typed into the window left the dialog behind";
        wheel();
        EXPECT_EQ(slider->value(), 50) << "the wheel reached the window";
        shortcut_keys(root.windowHandle());
        ASSERT_TRUE(alive);
        shortcut_keys(dialog->windowHandle());
        // Shortcut keys go to both windows and none may fire. The message after << is built only
        // on failure, when the list is not empty.
        EXPECT_TRUE(shortcuts.empty()) << "a shortcut fired: " << shortcuts.front().toStdString();
    }

    // Minimised, the dialog stays up and keeps the window blocked; bringing the
    // window forward brings the dialog back.
    void expect_a_minimise_ends_nothing(QWidget* dialog) {
        QPointer<QWidget> alive(dialog);
        // A window-system minimise of the dialog. It must stay visible, the window stays blocked,
        // and activating the window brings the dialog back unminimised and active.
        QWindowSystemInterface::handleWindowStateChanged<QWindowSystemInterface::SynchronousDelivery>(
            dialog->windowHandle(), Qt::WindowMinimized);
        spin(60);
        ASSERT_TRUE(alive);
        EXPECT_TRUE(dialog->isVisible());
        press();
        EXPECT_EQ(clicks, 0) << "a press reached the window under the minimised dialog";
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            root.windowHandle(), Qt::ActiveWindowFocusReason);
        spin();
        ASSERT_TRUE(alive);
        EXPECT_FALSE(dialog->isMinimized());
        EXPECT_EQ(QApplication::activeWindow(), dialog);
    }

    // Once the dialog has ended, the window takes input again.
    void expect_the_window_free() {
        // The window manager hands the keyboard back to the window.
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            root.windowHandle(), Qt::ActiveWindowFocusReason);
        spin();
        press();
        EXPECT_EQ(clicks, 1) << "the window stayed blocked";
        type(root.windowHandle(), Qt::Key_F5);
        EXPECT_EQ(shortcuts, std::vector<QString>{QStringLiteral("F5")});
    }
};

// The control case with no dialog up: each input changes its widget, and all three shortcuts fire
// in order.
TEST_F(UnderADialog, WithNoDialogUpEveryInputReachesTheWindow) {
    press();
    type(root.windowHandle(), Qt::Key_X);
    wheel();
    shortcut_keys(root.windowHandle());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(entry->text(), QStringLiteral("x"));
    EXPECT_NE(slider->value(), 50);
    EXPECT_EQ(shortcuts, (std::vector<QString>{QStringLiteral("F5"), QStringLiteral("F6"), QStringLiteral("Ctrl+S")}));
}

// A named case that opens one kind of dialog over the fixture's window. `run` returns true only if
// the dialog ended as its own ending expects.
struct DialogCase {
    const char* name;
    // Opens the dialog, calls `up` with it while it is up, ends it by its own
    // ending and answers whether it ended as that ending says.
    std::function<bool(UnderADialog&, std::function<void(QWidget*)> up)> run;
};

std::vector<DialogCase> dialog_cases() {
    return {
        {"key manager",
         [](UnderADialog& t, std::function<void(QWidget*)> up) {
             // ask() does not return until the dialog is gone, so `up` and the Cancel press come
             // from once_up inside its wait. The case holds if the cancel callback ran exactly
             // once.
             int cancels = 0;
             auto timer = once_up([] { return visible<CredentialsDialog>(); }, up, [](QWidget* d) {
                 QTest::mouseClick(static_cast<CredentialsDialog*>(d)->cancel_button(), Qt::LeftButton);
             });
             CredentialsDialog::ask(&t.root, [](const std::string&, const std::string&) { return true; },
                                    [&] { ++cancels; }, QStringLiteral("Key Manager"));
             return cancels == 1;
         }},
        {"key manager over the wait dialog",
         [](UnderADialog& t, std::function<void(QWidget*)> up) {
             int cancels = 0;
             int wait_cancels = 0;
             // The wait dialog's timer is stopped so no time-out ends it during the case. Under
             // the key manager, a press on its Cancel and an Escape to it must reach neither its
             // callback nor its visibility.
             WaitDialog wait(&t.root, [&] { ++wait_cancels; });
             wait.tick_timer()->stop();
             wait.show(QStringLiteral("Reading Parameters. Hold NFC reader in place"), true, 20);
             spin();
             auto under = [&](QWidget* d) {
                 up(d);
                 // The wait dialog under it takes no press or key either.
                 QTest::mouseClick(wait.windowHandle(), Qt::LeftButton, {},
                                   wait.cancel_button()->mapTo(&wait, wait.cancel_button()->rect().center()));
                 QTest::keyClick(wait.windowHandle(), Qt::Key_Escape);
             };
             auto timer = once_up([] { return visible<CredentialsDialog>(); }, under, [](QWidget* d) {
                 QTest::mouseClick(static_cast<CredentialsDialog*>(d)->cancel_button(), Qt::LeftButton);
             });
             CredentialsDialog::ask(&t.root, [](const std::string&, const std::string&) { return true; },
                                    [&] { ++cancels; }, QStringLiteral("Key Manager"));
             const bool ended = cancels == 1 && wait_cancels == 0 && wait.isVisible();
             wait.close();
             return ended;
         }},
        {"wait dialog",
         [](UnderADialog& t, std::function<void(QWidget*)> up) {
             int cancels = 0;
             // show() returns at once, so `up` is called directly. The case holds if nothing
             // cancelled it and it is still shown.
             WaitDialog wait(&t.root, [&] { ++cancels; });
             wait.tick_timer()->stop();
             wait.show(QStringLiteral("Reading Parameters. Hold NFC reader in place"), true, 20);
             spin();
             up(&wait);
             const bool kept = cancels == 0 && wait.isVisible();
             wait.close();
             return kept;
         }},
        {"message box",
         [](UnderADialog& t, std::function<void(QWidget*)> up) {
             bool answered = false;
             // message_box() does not return until the box is answered. `answered` proves
             // once_up's ending clicked its Ok.
             auto timer = once_up([] { return visible<QMessageBox>(); }, up, [&](QWidget* d) {
                 answered = true;
                 static_cast<QMessageBox*>(d)->button(QMessageBox::Ok)->click();
             });
             gui::message_box(&t.root, QMessageBox::Information, QStringLiteral("Info"),
                              QStringLiteral("Sample Download finished"));
             return answered;
         }},
        {"download dialog",
         [](UnderADialog& t, std::function<void(QWidget*)> up) {
             FakeDownloadControl control;
             // Opened over the central frame. open() returns at once, so `up` is called directly.
             // Any input that closed the dialog or ended the download fails the case, and Close
             // must then destroy it and end once.
             QPointer<SampleDownloadDialog> dialog = SampleDownloadDialog::open(t.central, control);
             spin();
             up(dialog);
             if (!dialog || !dialog->isVisible() || control.ends != 0) return false;
             QTest::mouseClick(dialog->close_button(), Qt::LeftButton);
             spin();
             return !dialog && control.ends == 1;
         }},
        {"folder chooser over the download dialog",
         [](UnderADialog& t, std::function<void(QWidget*)> up) {
             FakeDownloadControl control;
             QTemporaryDir folder;
             // The chooser is the toolkit's, opened from the download dialog. A press on the
             // download dialog's Close while the chooser is up must not close it, which the
             // `chosen` check below sees.
             QPointer<SampleDownloadDialog> dialog = SampleDownloadDialog::open(t.central, control);
             spin();
             auto under = [&](QWidget* d) {
                 up(d);
                 // The download dialog under it takes no press either.
                 QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {},
                                   dialog->close_button()->mapTo(dialog.data(), dialog->close_button()->rect().center()));
             };
             auto timer = once_up([] { return visible<QFileDialog>(); }, under, [&](QWidget* d) {
                 auto* chooser = static_cast<QFileDialog*>(d);
                 // Typed into the name field, which has the keyboard.
                 auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                 EXPECT_TRUE(name && name->hasFocus());
                 if (name) name->setText(folder.path());
                 static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
             });
             dialog->browse_out_directory();
             // The case holds if the download dialog is still open, nothing ended, and the typed
             // folder arrived in native form with a trailing separator.
             const bool chosen = dialog && dialog->isVisible() && control.ends == 0 &&
                                 dialog->output_directory_entry()->text() ==
                                     QDir::toNativeSeparators(folder.path()) + QDir::separator();
             if (dialog) dialog->close_button()->click();
             spin();
             return chosen;
         }},
    };
}

// Runs every dialog with `while_up` done to it while it is up; each then ends
// by its own ending, after which the window takes input again.
void for_each_dialog(UnderADialog& t, const std::function<void(QWidget*)>& while_up) {
    // Each case starts with cleared counters, and `seen` proves its `up` hook ran.
    // expect_the_window_free then checks that the window is unblocked after that case.
    for (const DialogCase& c : dialog_cases()) {
        SCOPED_TRACE(c.name);
        t.clicks = 0;
        t.shortcuts.clear();
        bool seen = false;
        EXPECT_TRUE(c.run(t, [&](QWidget* dialog) {
            seen = true;
            while_up(dialog);
        })) << "the dialog did not end as its own ending says";
        EXPECT_TRUE(seen);
        t.expect_the_window_free();
    }
}

TEST_F(UnderADialog, NoInputOfAnyKindReachesTheWindowUnderEachDialog) {
    for_each_dialog(*this, [this](QWidget* dialog) { expect_nothing_gets_past(dialog); });
}

// A minimise is no answer: the message box stays to be read, the key manager
// to be answered (its cancel not skipped), the chooser to be chosen in.
TEST_F(UnderADialog, MinimisingADialogEndsNothing) {
    for_each_dialog(*this, [this](QWidget* dialog) { expect_a_minimise_ends_nothing(dialog); });
}

// ---- Where the keyboard is in each dialog ----------------------------------------------------------------------

// The widget with the keyboard once `window` is the active window, or none.
// (A window counts as active for Qt's own wait while the window it is
// transient for has the keyboard.)
QWidget* keyboard_in(QWidget* window) {
    // Waits up to qWaitFor's default time for `window` to become active, then returns the focused
    // widget. It returns nullptr when the window never became active.
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }) ? QApplication::focusWidget()
                                                                                        : nullptr;
}

// Keys as a user's arrive: at the window that has the keyboard.
void key_into(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    // Keys go to the window's handle, as a user's would, not straight to a widget.
    QTest::keyClick(window->windowHandle(), key, modifiers);
}
void type_into(QWidget* window, const char* text) {
    // One key click per character of the text, in order.
    for (const char* c = text; *c; ++c) QTest::keyClick(window->windowHandle(), *c);
}

// The key manager opens with the keyboard on itself: Tab reaches the access
// level, Tab again the key field, and the key typed there with Return logs
// in. A refused key's box, once answered, leaves the keyboard in the key
// field for the correction. Over the wait dialog alike, which has the
// keyboard back on itself once the key manager has closed.
TEST_F(UnderADialog, TheKeyManagerOpensWithTheKeyboardOnItselfAndKeepsItUnderItsErrorBox) {
    // Runs over the main window and then over a wait dialog. In the second round the wait dialog
    // must have the keyboard before the key manager opens and get it back after it closes.
    for (const bool over_wait : {false, true}) {
        SCOPED_TRACE(over_wait ? "over the wait dialog" : "over the main window");
        std::unique_ptr<WaitDialog> wait;
        if (over_wait) {
            wait = std::make_unique<WaitDialog>(&root);
            wait->tick_timer()->stop();
            wait->show(QStringLiteral("Reading Parameters. Hold NFC reader in place"), true, 20);
            EXPECT_EQ(keyboard_in(wait.get()), wait.get());
        }
        KeySink keys;
        MessageBoxCloser boxes;
        bool seen = false;
        auto timer = once_up(
            [] { return visible<CredentialsDialog>(); },
            [&](QWidget* up) {
                seen = true;
                auto* d = static_cast<CredentialsDialog*>(up);
                // The dialog itself has the keyboard at first: one Tab reaches the level button,
                // another the key field.
                EXPECT_EQ(keyboard_in(d), d);
                key_into(d, Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), d->access_level_options());
                key_into(d, Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), d->access_key_entry());
                // "0011" is refused, so Return raises one error box. MessageBoxCloser answers it,
                // and the keyboard must return to the key field.
                type_into(d, "0011");
                key_into(d, Qt::Key_Return);
                EXPECT_EQ(boxes.seen.size(), 1u) << "the short key was not refused";
                EXPECT_EQ(keyboard_in(d), d->access_key_entry()) << "the keyboard left the key field under the box";
                // Ctrl+A selects the refused text so the full key typed next replaces it, and
                // Return then accepts it and closes the dialog.
                key_into(d, Qt::Key_A, Qt::ControlModifier);
                type_into(d, "00112233445566778899aabbccddeeff");
                key_into(d, Qt::Key_Return);
            },
            [](QWidget* d) {
                // The ending cancels only if the dialog is still up, so an accepted key is not
                // followed by a cancel.
                if (d->isVisible()) static_cast<CredentialsDialog*>(d)->cancel();
            });
        CredentialsDialog::ask(&root, keys.setter(), [] {}, QStringLiteral("Key Manager"));
        EXPECT_TRUE(seen);
        // The refused key is handed to the setter too, then the accepted one, both at the default
        // level.
        EXPECT_EQ(keys.calls, (std::vector<std::pair<std::string, std::string>>{
                                  {"Customer", "0011"}, {"Customer", "00112233445566778899aabbccddeeff"}}));
        if (wait) {
            EXPECT_EQ(keyboard_in(wait.get()), wait.get()) << "the wait dialog did not get its keyboard back";
            wait->close();
        }
    }
}

// `open` shows a dialog over the main window and returns it, leaving the keyboard where it should
// be kept. `close` ends the dialog.
struct KeptFocusCase {
    const char* name;
    // Shows the dialog over the main window and answers where the keyboard is
    // to be in it: where it opens, or where the user then put it.
    std::function<QWidget*(UnderADialog&, FakeDownloadControl&)> open;
    std::function<void(QWidget*)> close;
};

std::vector<KeptFocusCase> kept_focus_cases() {
    return {
        {"wait dialog",
         [](UnderADialog& t, FakeDownloadControl&) -> QWidget* {
             // Allocated with `new` because it outlives the opening function; the matching `close`
             // closes and deletes it.
             auto* wait = new WaitDialog(&t.root);
             wait->tick_timer()->stop();
             wait->show(QStringLiteral("Reading Parameters. Hold NFC reader in place"), true, 20);
             EXPECT_EQ(keyboard_in(wait), wait) << "the wait dialog opened without the keyboard";
             return wait;
         },
         [](QWidget* d) {
             static_cast<WaitDialog*>(d)->close();
             delete d;
         }},
        {"download dialog",
         [](UnderADialog& t, FakeDownloadControl& control) -> QWidget* {
             SampleDownloadDialog* d = SampleDownloadDialog::open(t.central, control);
             QWidget* at_open = keyboard_in(d);
             EXPECT_TRUE(at_open && at_open->window() == d) << "the download dialog opened without the keyboard";
             // The user tabs on to Close.
             for (int i = 0; i < 12 && QApplication::focusWidget() != d->close_button(); ++i) key_into(d, Qt::Key_Tab);
             EXPECT_EQ(QApplication::focusWidget(), d->close_button());
             return d;
         },
         [](QWidget* d) { static_cast<SampleDownloadDialog*>(d)->close_button()->click(); }},
    };
}

// Each dialog keeps the keyboard where it was when a message box over it
// came up, once the box has been answered; the box opens with the keyboard
// on its OK button.
TEST_F(UnderADialog, EachDialogHasItsKeyboardBackWhereItWasAfterABoxOverIt) {
    for (const KeptFocusCase& c : kept_focus_cases()) {
        SCOPED_TRACE(c.name);
        FakeDownloadControl control;
        QPointer<QWidget> dialog = c.open(*this, control);
        ASSERT_TRUE(dialog);
        // The focused widget before the box. Guarded, so a widget destroyed by the box shows up as
        // null instead of dangling.
        QPointer<QWidget> before = QApplication::focusWidget();
        bool box_seen = false;
        auto timer = once_up(
            [] { return visible<QMessageBox>(); },
            [&](QWidget* box) {
                box_seen = true;
                // The box must open with the keyboard on its OK button. The ending then clicks OK
                // to let message_box return.
                EXPECT_EQ(keyboard_in(box), static_cast<QMessageBox*>(box)->button(QMessageBox::Ok));
            },
            [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click(); });
        gui::message_box(dialog, QMessageBox::Critical, QStringLiteral("Error"),
                         QStringLiteral("Imposible to write to the selected directory"));
        EXPECT_TRUE(box_seen);
        ASSERT_TRUE(dialog && before);
        // Once the box is answered, the dialog is active again with the keyboard back on the same
        // widget.
        EXPECT_EQ(keyboard_in(dialog), before.data()) << "the keyboard moved under the box";
        c.close(dialog);
        spin();
    }
}

// ---- Progress sink ------------------------------------------------------------------------------------------------

TEST(ProgressSink, ValuesFromAWorkerRunOnTheGuiThreadWhileTheWorkerWaits) {
    QProgressBar bar;
    // Called on the GUI thread, a value reaches the bar at once and is rounded: 12.4 shows as 12.
    auto sink = std::make_shared<gui::ProgressBarSink>(&bar);
    sink->set_value(12.4);  // GUI thread: at once
    EXPECT_EQ(bar.value(), 12);

    std::atomic<bool> returned{false};
    // A worker's set_value does not return until the GUI thread has applied it. qWaitFor processes
    // events while waiting, which lets it run. 57.6 then shows as 58.
    std::thread worker([&] {
        sink->set_value(57.6);
        returned = true;
    });
    // The worker waits for the GUI thread to run the value; were it never run, closing lets
    // the worker go, so that the join cannot hang.
    const bool ran = QTest::qWaitFor([&] { return returned.load(); }, 20000);
    if (!ran) sink->close();
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(bar.value(), 58);
    // Out-of-range values are clamped to 100, and a NaN leaves the bar as it was.
    sink->set_value(150);
    EXPECT_EQ(bar.value(), 100);
    sink->set_value(std::nan(""));
    EXPECT_EQ(bar.value(), 100);
}

TEST(ProgressSink, ValuesAfterCloseOrAfterTheBarIsGoneAreDroppedAndDoNotBlock) {
    auto bar = std::make_unique<QProgressBar>();
    auto sink = std::make_shared<gui::ProgressBarSink>(bar.get());
    // After close(), values are dropped; 40 never reaches the bar.
    sink->close();
    sink->set_value(40);
    EXPECT_NE(bar->value(), 40);

    auto other = std::make_unique<QProgressBar>();
    auto sink2 = std::make_shared<gui::ProgressBarSink>(other.get());
    // Destroying the bar closes the sink. A worker's value then returns without any event
    // processing, and a GUI-thread value does nothing.
    other.reset();
    EXPECT_TRUE(sink2->closed());
    std::thread worker([&] { sink2->set_value(10); });  // returns without an event loop
    worker.join();
    sink2->set_value(20);
}

TEST(ProgressSink, AWorkerWaitingWhenTheDialogClosesIsLetGo) {
    QProgressBar bar;
    auto sink = std::make_shared<gui::ProgressBarSink>(&bar);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        sink->set_value(33);
        returned = true;
    });
    // No event processing here: the value cannot run; closing lets the worker go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    sink->close();
    worker.join();
    EXPECT_TRUE(returned);
    guitest::pump();
    EXPECT_NE(bar.value(), 33);
}

}  // namespace
