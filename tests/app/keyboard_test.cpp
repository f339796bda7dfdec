// The window from the keyboard, and as a screen reader reads it (Qt's accessibility
// interfaces, which the desktop's accessibility bus hands on).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/foldertree.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        QFile::remove(SettingsFilePath());
        // The sample record is not what these tests are about.
        WriteSetting("Snapshot", "x");
        form = std::make_unique<MainWindow>(desktop, programFolder.path());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // A key as the window system hands it to the window.
    void press(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(form->windowHandle(), Qt::Key(key), modifiers);
    }

    QList<QPushButton*> buttons() const {
        return {test::HelpButton(*form),           test::AddFilesButton(*form),
                test::AddFolderButton(*form),      test::ClearListButton(*form),
                test::LoadSamplesButton(*form),    test::BrowseOutputButton(*form),
                test::StartConvertingButton(*form)};
    }

    QTemporaryDir programFolder;
    test::FakeDesktop desktop;
    std::unique_ptr<MainWindow> form;
};

QString AccessibleName(QObject* control) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face ? face->text(QAccessible::Name) : QString();
}

// Each push button answers to Alt and a letter of its caption ("..." to Alt+B), "Help" to F1
// and "Add BMP File(s)" to Ctrl+O, wherever the focus is; no key presses another button.
TEST_F(Keyboard, ShortcutsPressTheirButtons) {
    const struct {
        const char* keys;
        int key;
        Qt::KeyboardModifiers modifiers;
        QPushButton* pressed;
    } cases[] = {
        {"Alt+H", Qt::Key_H, Qt::AltModifier, test::HelpButton(*form)},
        {"F1", Qt::Key_F1, {}, test::HelpButton(*form)},
        {"Alt+A", Qt::Key_A, Qt::AltModifier, test::AddFilesButton(*form)},
        {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, test::AddFilesButton(*form)},
        {"Alt+F", Qt::Key_F, Qt::AltModifier, test::AddFolderButton(*form)},
        {"Alt+C", Qt::Key_C, Qt::AltModifier, test::ClearListButton(*form)},
        {"Alt+L", Qt::Key_L, Qt::AltModifier, test::LoadSamplesButton(*form)},
        {"Alt+B", Qt::Key_B, Qt::AltModifier, test::BrowseOutputButton(*form)},
        {"Alt+S", Qt::Key_S, Qt::AltModifier, test::StartConvertingButton(*form)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        QList<std::shared_ptr<QSignalSpy>> clicks;
        for (QPushButton* button : buttons()) {
            clicks << std::make_shared<QSignalSpy>(button, &QPushButton::clicked);
        }
        // From the output-folder box too: a letter with Alt is never typed into it.
        test::OutputFolderEdit(*form)->setFocus();
        const QString folder = test::OutputFolderEdit(*form)->text();

        press(c.key, c.modifiers);

        const qsizetype pressed = buttons().indexOf(c.pressed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicks[pressed]->count() == 1; }));
        for (qsizetype i = 0; i < clicks.size(); ++i) {
            EXPECT_EQ(clicks[i]->count(), i == pressed ? 1 : 0) << i;
        }
        EXPECT_EQ(test::OutputFolderEdit(*form)->text(), folder);
    }
    // What the buttons did, each answered with a cancel or a No.
    EXPECT_EQ(desktop.messages, QStringList{"No files added."});
    EXPECT_EQ(desktop.openFileTitles.size(), 2);
    EXPECT_EQ(desktop.folderPrompts.size(), 1);
}

// Return presses a button that has the focus, as Space does.
TEST_F(Keyboard, ReturnAndSpacePressTheFocusedButton) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        for (QPushButton* button : buttons()) {
            SCOPED_TRACE(button->objectName().toStdString());
            QSignalSpy clicked(button, &QPushButton::clicked);
            button->setFocus();
            press(key);
            EXPECT_EQ(clicked.count(), 1) << key;
        }
    }
}

TEST_F(Keyboard, CtrlQClosesTheWindow) {
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
}

// Tab goes through the controls as they are read, from the top of the window down (and left
// to right in a row), every control once; of the two options, the one selected (the arrow
// keys go from one to the other).
TEST_F(Keyboard, TabGoesFromTopToBottom) {
    test::HelpButton(*form)->setFocus();
    QList<QWidget*> visited;
    while (!visited.contains(QApplication::focusWidget())) {
        visited << QApplication::focusWidget();
        press(Qt::Key_Tab);
    }
    QStringList names;
    for (QWidget* w : visited) names << w->objectName();
    EXPECT_EQ(names, (QStringList{"PushButton4", "ListView1", "PushButton1", "PushButton3",
                                  "PushButton5", "PushButton6", "Slider1", "Option1", "Text1",
                                  "PushButton7", "PushButton2"}))
        << names.join(' ').toStdString();
    for (qsizetype i = 1; i < visited.size(); ++i) {
        const QRect before(visited[i - 1]->mapTo(form.get(), QPoint()), visited[i - 1]->size());
        const QRect now(visited[i]->mapTo(form.get(), QPoint()), visited[i]->size());
        EXPECT_TRUE(now.top() > before.top() ||
                    (now.top() == before.top() && now.left() > before.left()))
            << names[i].toStdString();
    }
}

// Every control has a name a screen reader can say: the captions as they show (without the
// mark of their Alt letter), and words of their own for the list, the output-folder box,
// "..." and the progress bar (its caption). The list's entries are read as their paths.
TEST_F(Keyboard, EveryControlHasANameAndTheEntriesAreReadable) {
    const struct {
        QWidget* control;
        const char* name;
    } cases[] = {
        {test::HelpButton(*form), "Help"},
        {test::FileList(*form), "File list"},
        {test::AddFilesButton(*form), "Add BMP File(s)"},
        {test::AddFolderButton(*form), "Add All File(s) In Folder"},
        {test::ClearListButton(*form), "Clear List"},
        {test::LoadSamplesButton(*form), "Load Sample/Example Files"},
        {test::QualityFrame(*form), "Output JPG image quality: 85%"},
        {test::QualitySlider(*form), "Output JPG image quality: 85%"},
        {test::SaveOptionFrame(*form), "Save Option"},
        {test::SaveToFolderOption(*form), "Save results to this folder:"},
        {test::OutputFolderFrame(*form), "Output folder"},
        {test::OutputFolderEdit(*form), "Output folder"},
        {test::BrowseOutputButton(*form), "Choose the output folder"},
        {test::SaveBesideOriginalOption(*form), "Save results in folder of original file"},
        {test::StartConvertingButton(*form), "Start Converting"},
        {test::ProgressBarOf(*form), "Progress Bar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessibleName(c.control), c.name) << c.control->objectName().toStdString();
    }

    FileListView* list = test::FileList(*form);
    list->Append(QStringLiteral("/pics/one.bmp"));
    list->Append(QStringLiteral("/pics/two.bmp"));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(face, nullptr);
    QAccessibleTableInterface* table = face->tableInterface();
    ASSERT_NE(table, nullptr);
    // The list tells its readers of new entries once it has laid them out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 2; }));
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), "/pics/one.bmp");
    EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Name), "/pics/two.bmp");
}

}  // namespace
}  // namespace fw
