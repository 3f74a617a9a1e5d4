// Settings as the user changes them: every change is on disk at once and read back by the
// next model, and a key goes to the Secret Service, never to a file.
#include "shell/settings_dialog.h"
#include "accounts/anthropic_admin.h"
#include "accounts/keychain.h"
#include "core/settings.h"
#include "limits/spend_budget.h"
#include "shell/app_model.h"
#include "shell/autostart.h"
#include "shell/key_field.h"
#include "shell/side_cards.h"
#include "shell/theme.h"
#include "shell/usage_view.h"
#include "support/scripted_dialogs.h"
#include "support/shell_fixture.h"
#include "support/usage_home.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace tally;
using namespace tally::testing;
using namespace usagekit;

namespace {

bool secretServiceOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.secrets"));
}

// Whether any file below `folder` holds `text`.
bool anyFileHolds(const QString& folder, const QByteArray& text) {
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) return true;
    }
    return false;
}

}  // namespace

class SettingsDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // Every key field reads the Secret Service, and a bus that can start one would start it
    // with the bus's own HOME. So the suite brings a throw-away keyring of its own, in a
    // scratch home, before any field exists; a bus that already has one is left alone.
    void initTestCase() {
        if (secretServiceOwned()) return;
        m_keyringHome = std::make_unique<ScratchHome>();
        const QString runtime = m_keyringHome->path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        m_keyring = std::make_unique<QProcess>();
        m_keyring->start(QStringLiteral("gnome-keyring-daemon"),
                         {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                          QStringLiteral("--unlock")});
        m_keyring->write("throw-away-password");
        m_keyring->closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(secretServiceOwned(), 10'000);
    }

    void cleanupTestCase() {
        if (!m_keyring) return;
        m_keyring->terminate();
        m_keyring->waitForFinished(5000);
    }

    void SeatSetToZeroIsSavedAndHidesItsComparison() {
        ScratchHome home;
        fillFixtureHome(home);
        auto model = localModel();
        ScriptedDialogs dialogs;
        UsageView view(*model, dialogs);
        QVERIFY(scanAndWait(*model));
        QVERIFY(view.seatCard()->isVisibleTo(&view));

        SettingsDialog settings(*model);
        settings.seatField("claude-code")->setValue(0);
        QVERIFY(!view.seatCard()->isVisibleTo(&view));
        QCOMPARE(TallySettings::load().seatPrices.at("claude-code"), 0.0);
        QVERIFY(localModel()->seatComparisons().empty());
    }

    void BudgetsAreSavedAndTheLastRemovalBringsBackTheEmptyText() {
        ScratchHome home;
        auto model = localModel();
        SettingsDialog settings(*model);
        QVERIFY(settings.noBudgetsLabel()->isVisibleTo(&settings));
        settings.addMonthlyButton()->click();
        settings.addDailyButton()->click();
        QCOMPARE(SpendBudget::load(), model->budgets());
        QCOMPARE(localModel()->budgets().size(), size_t(2));
        QVERIFY(!settings.noBudgetsLabel()->isVisibleTo(&settings));
        QCOMPARE(settings.findChildren<QLabel*>(QStringLiteral("cap")).value(0)->text(),
                 QStringLiteral("$200.00 / month"));

        for (int left = 2; left > 0; --left) {
            QCOMPARE(settings.removeButtons().size(), size_t(left));
            settings.removeButtons().front()->click();
            QCoreApplication::processEvents();  // rows go with deleteLater
        }
        QVERIFY(SpendBudget::load().empty());
        QVERIFY(settings.noBudgetsLabel()->isVisibleTo(&settings));
    }

    void DailyCapBelowTodaysSpendNotifiesAtOnce() {
        struct Recorder : Notifier {
            std::vector<Notification> posted;
            void requestAuthorization() override {}
            bool isAuthorized() override { return true; }
            void post(const Notification& notification) override { posted.push_back(notification); }
        } recorder;
        ScratchHome home;
        // Ten million input tokens of Sonnet today: $30, above the $20 a daily cap starts at.
        home.write(
            QStringLiteral(".claude/projects/-src-app/s.jsonl"),
            claudeLine("s-today", "r1", "/src/app", "claude-sonnet-4-6", 0, 10'000'000, 0, 0));
        auto model = localModel(nullptr, &recorder);
        QVERIFY(scanAndWait(*model));
        QVERIFY(recorder.posted.empty());
        SettingsDialog settings(*model);
        settings.addDailyButton()->click();
        QCOMPARE(recorder.posted.size(), size_t(2));  // 80% and 100%, in one go
    }

    void StartAtLoginToggleShowsWhatIsOnDisk() {
        ScratchHome home;
        auto model = localModel();
        {
            SettingsDialog settings(*model);
            QVERIFY(!settings.startAtLoginToggle()->isChecked());
            settings.startAtLoginToggle()->click();
            QVERIFY(QFile::exists(Autostart::path()));
        }
        QFile::remove(Autostart::path());  // the user's startup tool removed it
        SettingsDialog reopened(*model);
        QVERIFY(!reopened.startAtLoginToggle()->isChecked());
    }

    void NotifyToggleSurvivesARestart() {
        ScratchHome home;
        auto model = localModel();
        SettingsDialog settings(*model);
        QVERIFY(settings.notifyToggle()->isChecked());
        settings.notifyToggle()->click();
        QVERIFY(!localModel()->settings().notifyBudgets);
    }

    void SavedKeyLandsInTheSecretServiceAndInNoFile() {
        if (!m_keyring) QSKIP("a Secret Service already runs on this bus");
        ScratchHome home;
        const QByteArray key = "sk-ant-admin01-test-key-0123456789-wxyz";
        auto model = localModel();
        SettingsDialog settings(*model);
        KeyField* field = settings.keyField(AnthropicAdminSource::keyAccount);
        QSignalSpy settled(field, &KeyField::settled);
        QVERIFY(settled.wait(10'000));  // the hint read on opening
        QTest::keyClicks(field->entry(), QString::fromUtf8(key));
        QTest::keyClick(field->entry(), Qt::Key_Return);
        QVERIFY(settled.wait(10'000));
        QCOMPARE(field->hintLabel()->text(), QStringLiteral("Saved sk-ant\u2026wxyz"));
        QVERIFY(field->entry()->text().isEmpty());
        QCOMPARE(Keychain::get(AnthropicAdminSource::keyAccount), std::string(key));
        QVERIFY(!anyFileHolds(home.path(), key));

        Keychain::set("", AnthropicAdminSource::keyAccount);
    }

    void SavesScreenshots() {
        ScratchHome home;
        auto model = localModel();
        SettingsDialog settings(*model);
        settings.addMonthlyButton()->click();
        for (Theme::Scheme scheme : {Theme::Scheme::light, Theme::Scheme::dark}) {
            Theme::apply(scheme);
            settings.show();
            QCoreApplication::processEvents();
            saveShot(settings, scheme == Theme::Scheme::dark ? QStringLiteral("settings-dark")
                                                             : QStringLiteral("settings-light"));
        }
        Theme::apply(Theme::Scheme::light);
    }

  private:
    std::unique_ptr<ScratchHome> m_keyringHome;
    std::unique_ptr<QProcess> m_keyring;
};

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
