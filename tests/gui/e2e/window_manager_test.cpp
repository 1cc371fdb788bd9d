// The dialogs as a user meets them under a real window manager (openbox on
// Xvfb): each opens above every window of the tool and takes the keyboard,
// and the keys typed go into it, also after the main window was brought
// forward. Run by the window_dialogs_openbox test; skipped elsewhere.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "gui/CredentialsDialog.hpp"
#include "gui/LogoFrame.hpp"
#include "gui/MenuFrame.hpp"
#include "gui/SampleDownloadDialog.hpp"
#include "gui/WaitDialog.hpp"
#include "window_bed.hpp"

namespace gui_e2e {
namespace {

using namespace std::chrono_literals;

// The bound only ends a tool that hangs: a loaded machine may take its time.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool under_a_window_manager() {
    return QGuiApplication::platformName() == QStringLiteral("xcb") &&
           run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
               .contains(QStringLiteral("window id"));
}

// The windows that a root property of the window manager names, in its order.
std::vector<WId> root_windows(const char* property) {
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(property)});
    std::vector<WId> windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = id.globalMatch(text.section(QLatin1Char('#'), 1)); it.hasNext();) {
        windows.push_back(WId(it.next().captured().toULongLong(nullptr, 16)));
    }
    return windows;
}

// The window manager gives `dialog` the keyboard and stacks it above `others`.
testing::AssertionResult in_front_with_the_keyboard(QWidget* dialog, const std::vector<QWidget*>& others) {
    const auto active = root_windows("_NET_ACTIVE_WINDOW");
    if (active.empty() || active.front() != dialog->winId()) {
        return testing::AssertionFailure() << "the keyboard is elsewhere: active window "
                                           << (active.empty() ? 0 : active.front());
    }
    const auto stacking = root_windows("_NET_CLIENT_LIST_STACKING");
    const auto place = [&](QWidget* w) { return std::find(stacking.begin(), stacking.end(), w->winId()) - stacking.begin(); };
    for (QWidget* other : others) {
        if (place(other) > place(dialog)) {
            return testing::AssertionFailure() << other->metaObject()->className() << " lies above the dialog";
        }
    }
    return testing::AssertionSuccess();
}

void xdotool(const QStringList& arguments) { run(QStringLiteral("xdotool"), arguments); }

// Whether `dialog` is in front with the keyboard yet; why not is kept in `why`. The window
// manager gets there in its own time, so a test waits for it rather than looking once.
bool now_in_front(QWidget* dialog, const std::vector<QWidget*>& others, std::string& why) {
    if (!dialog) {
        why = "the dialog is gone";
        return false;
    }
    const testing::AssertionResult result = in_front_with_the_keyboard(dialog, others);
    why = result.message();
    return bool(result);
}

// Steps run one after the other from the event loop, also inside a dialog's
// own loop: each waits until its condition holds and its pause since the step
// before has passed, then acts.
class Steps {
public:
    struct Step {
        std::function<bool()> ready;
        std::chrono::milliseconds pause;
        std::function<void()> act;
    };
    explicit Steps(std::vector<Step> steps) : steps_(std::move(steps)), last_(std::chrono::steady_clock::now()) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { advance(); });
        timer_.start(20);
    }
    bool done() const { return next_ == steps_.size(); }

private:
    void advance() {
        if (done() || std::chrono::steady_clock::now() - last_ < steps_[next_].pause || !steps_[next_].ready()) return;
        // The step may run a nested loop: it is counted before it acts.
        const Step& step = steps_[next_++];
        step.act();
        last_ = std::chrono::steady_clock::now();
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point last_;
    QTimer timer_;
};

// Where the run asks for a window manager (VALTRONE_REQUIRE_WM), its absence fails the test.
#define WM_BED_OR_SKIP(bed, platform)                                                                  \
    if (!under_a_window_manager()) {                                                                   \
        if (qEnvironmentVariableIsSet("VALTRONE_REQUIRE_WM")) FAIL() << "no window manager on the display"; \
        GTEST_SKIP() << "needs X with a window manager";                                               \
    }                                                                                                  \
    auto bed = make_bed(platform);                                                                     \
    if (!bed) GTEST_SKIP() << "a system pcscd holds the only PC/SC socket";

const auto always = [] { return true; };

// The key of the node below, as the user types it.
const QString kKeyText = QStringLiteral("101112131415161718191A1B1C1D1E1F");

// The node asks for a login with the key 10 11 ... 1F. Message boxes are
// answered (and recorded); the key manager is left to the user.
testing::AssertionResult locked_node_and_reader(WindowBed& bed) {
    sim::AesKey key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0x10 + i);
    bed.node().set_login_key(1, key);
    bed.node().set_login_required(true);
    bed.answer_login_after(std::chrono::hours(1));
    if (!bed.spin_until([&] { return bed.reader_active(); })) return testing::AssertionFailure() << "no reader reported";
    return testing::AssertionSuccess();
}

// The key manager that a node's login request opens over the wait dialog: the
// user types the key straight in, also after bringing the main window forward.
TEST(UnderAWindowManager, TheLoginKeyManagerTakesTheKeyboardOverTheWaitDialog) {
    WM_BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
    ASSERT_TRUE(locked_node_and_reader(*bed));
    bed->card().place();

    QPointer<QWidget> login;
    QWidget* root = &bed->root();
    std::string why;
    auto in_front = [&] {
        QWidget* wait = bed->window().wait_dialog();
        EXPECT_TRUE(wait && wait->isVisible());
        return wait && now_in_front(login, {wait, root}, why);
    };
    Steps steps({
        {[&] { return (login = shown<gui::CredentialsDialog>()) != nullptr; }, 0ms, [] {}},
        {in_front, 1500ms, [&] {
             // Alt-Tab to the main window: the key manager comes forward again.
             xdotool({QStringLiteral("windowactivate"), QString::number(root->winId())});
         }},
        {in_front, 1000ms, [&] {
             // Into the key field, as a user does, then the key and Return.
             auto* field = static_cast<gui::CredentialsDialog*>(login.data())->access_key_entry();
             const QPoint at = field->mapToGlobal(field->rect().center());
             xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                      QStringLiteral("click"), QStringLiteral("1")});
             xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                      kKeyText});
             xdotool({QStringLiteral("key"), QStringLiteral("Return")});
         }},
    });
    ASSERT_TRUE(bed->spin_until([&] { return steps.done() && !login; }, 60s))
        << "the key typed did not reach the key manager; in front: " << why;
    EXPECT_TRUE(bed->boxes().empty()) << bed->boxes().front().text;
    EXPECT_TRUE(bed->spin_until([&] { return bed->node().logged_in(); }));
}

struct TabCase {
    const char* name;
    bool asked_by_the_node;  // else opened from the lock button, before the node is laid
};

// The key manager opens with the keyboard on itself: Tab, Tab, the key typed
// and Return log in, whether the node asked for the key (the key manager over
// the wait dialog) or the user set it beforehand from the lock button.
TEST(UnderAWindowManager, TabTabTheKeyAndReturnInTheKeyManagerLogIn) {
    for (const TabCase c : {TabCase{"asked by the node", true}, TabCase{"from the lock button", false}}) {
        SCOPED_TRACE(c.name);
        WM_BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
        ASSERT_TRUE(locked_node_and_reader(*bed));
        if (c.asked_by_the_node) bed->card().place();

        QPointer<QWidget> login;
        QWidget* root = &bed->root();
        std::string why;
        QPushButton* lock = bed->window().logo_frame()->login_icon_button();
        Steps steps({
            {always, 500ms, [&] {
                 if (c.asked_by_the_node) return;
                 const QPoint at = lock->mapToGlobal(lock->rect().center());
                 xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                          QStringLiteral("click"), QStringLiteral("1")});
             }},
            {[&] { return (login = shown<gui::CredentialsDialog>()) != nullptr; }, 0ms, [] {}},
            {[&] { return now_in_front(login, {root}, why); }, 1500ms, [&] {
                 xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
                 xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
                 xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                          kKeyText});
                 xdotool({QStringLiteral("key"), QStringLiteral("Return")});
             }},
            // Still up a while later, the user gives up.
            {always, 3000ms, [&] {
                 if (login) static_cast<gui::CredentialsDialog*>(login.data())->cancel();
             }},
        });
        ASSERT_TRUE(bed->spin_until([&] { return steps.done() && !login; }, 60s)) << "in front: " << why;
        EXPECT_TRUE(bed->boxes().empty()) << bed->boxes().front().text;
        // From now on the bed cancels any key manager: one the node opens means the key was not taken.
        bed->answer_login_after(0ms);
        if (!c.asked_by_the_node) bed->card().place();
        EXPECT_TRUE(bed->spin_until([&] { return bed->node().logged_in(); })) << "the key typed did not log in";
        EXPECT_EQ(bed->logins_asked(), 0) << "the node asked for the key again";
    }
}

// The download dialog opened from the menu takes the keyboard: Escape typed
// by the user closes it.
TEST(UnderAWindowManager, TheDownloadDialogTakesTheKeyboard) {
    WM_BED_OR_SKIP(bed, sim::NodePlatform::Tesqua);
    bed->node().set_mac(sim::NodeModel::kTesquaMac);
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    bed->card().place();
    ASSERT_TRUE(bed->spin_until([&] {
        return bed->window().menu_frame()->shown_buttons() ==
                   std::vector<std::string>{"sample_req_btn", "sample_download_btn"} &&
               !(bed->window().wait_dialog() && bed->window().wait_dialog()->isVisible());
    }));
    auto* button = static_cast<QPushButton*>(bed->window().menu_frame()->button("sample_download_btn"));
    // The click lands where the window manager has put the window, once it has.
    std::string why;
    ASSERT_TRUE(bed->spin_until([&] { return now_in_front(&bed->root(), {}, why); }, 60s)) << why;
    bed->spin_for(500ms);
    const QPoint at = button->mapToGlobal(button->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    ASSERT_TRUE(bed->spin_until([] { return shown<gui::SampleDownloadDialog>() != nullptr; }));
    QPointer<gui::SampleDownloadDialog> dialog = shown<gui::SampleDownloadDialog>();
    bed->spin_for(1000ms);
    EXPECT_TRUE(bed->spin_until([&] { return now_in_front(dialog, {&bed->root()}, why); }, 60s)) << why;
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(bed->spin_until([&] { return !dialog || !dialog->isVisible(); }, 60s))
        << "Escape typed by the user did not reach the dialog";
}

// The main window's close button on its frame, pressed while the key manager
// is up over the wait dialog, ends the program: the window manager's close
// request reaches the window under the dialog.
TEST(UnderAWindowManager, TheMainWindowsCloseButtonEndsTheProgramUnderTheKeyManager) {
    WM_BED_OR_SKIP(bed, sim::NodePlatform::Korrivan);
    bed->node().set_login_required(true);
    bed->answer_login_after(std::chrono::hours(1));
    ASSERT_TRUE(bed->spin_until([&] { return bed->reader_active(); }));
    bed->card().place();
    constexpr int kNotEnded = 7;
    QWidget* root = &bed->root();
    std::string why;
    // The title bar drawn and the key manager in front: the window manager has settled.
    const auto settled = [&] {
        return root->frameGeometry().top() < root->geometry().top() &&
               now_in_front(shown<gui::CredentialsDialog>(), {root}, why);
    };
    Steps steps({
        {[] { return shown<gui::CredentialsDialog>() != nullptr; }, 0ms, [] {}},
        {settled, 1000ms, [&] {
             // The close button sits at the right end of the title bar that openbox draws.
             const QRect frame = root->frameGeometry();
             const int title = root->geometry().top() - frame.top();
             xdotool({QStringLiteral("mousemove"), QString::number(frame.right() - title / 2 - 2),
                      QString::number(frame.top() + title / 2), QStringLiteral("click"), QStringLiteral("1")});
         }},
    });
    QTimer::singleShot(60s, [] { QCoreApplication::exit(kNotEnded); });
    EXPECT_EQ(QApplication::exec(), 0) << "the close button did not end the program; in front: " << why;
    EXPECT_TRUE(steps.done());
}

}  // namespace
}  // namespace gui_e2e
