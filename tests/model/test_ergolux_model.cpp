// The model end to end: simulated meter -> driver library -> binding -> model -> measurement
// file, plus the collection's questions and the automatic saves.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "binding/sorvik_device.h"
#include "data/energy.h"
#include "diagnostics/error_handler.h"
#include "model/ergolux_model.h"
#include "model_test_support.h"
#include "platform/system_info.h"
#include "settings/settings_store.h"

namespace ergolux {
namespace {
namespace fs = std::filesystem;
using test::TScriptedUserInterface;
using test::WaitUntil;

class CountingObserver final : public IObserver {
public:
    int updates = 0;
    void Update(ISubject&) override { ++updates; }
};

// A model over the real driver library with one simulated meter plugged in and connected.
class ModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::PrivateFolders();
        test::App();
    }

    void SetUp() override {
        ErrorHandler().SetLogInformation(true);
        ErrorHandler().Flush();
        logStart = fs::exists(ErrorHandler().GetLogFileName()) ? fs::file_size(ErrorHandler().GetLogFileName()) : 0;
        model = std::make_unique<TErgoluxModel>(ui, std::make_unique<test::TCountingSound>(melodies));
        model->Attach(&observer);
        static int serial = 0;
        serialNumber = "SIM" + std::to_string(++serial);
        simId = model->Device().SimPlug(serialNumber, "Bench");
        ASSERT_GT(simId, 0);
        ASSERT_TRUE(WaitUntil([&] { return model->IsConnected() && model->ConnectedTag() == "Bench"; }));
    }

    void TearDown() override {
        model->Device().SimStopStream(simId);
        model->Device().SimUnplug(simId);
        model.reset();
    }

    TEnergy& NewMainMeasurement(std::uint8_t autoStopMode = 0, std::int32_t autoStopCounter = 0) {
        auto m = std::make_unique<TEnergy>();
        m->Information().AutoStopMode = autoStopMode;
        m->Information().AutoStopCounter = autoStopCounter;
        TEnergy& ref = model->AddMeasurement(std::move(m));
        model->SetMainMeasurement(&ref);
        return ref;
    }

    // Everything written to the log since the test began.
    std::string LogSinceStart() {
        ErrorHandler().Flush();
        std::ifstream in(ErrorHandler().GetLogFileName(), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return logStart < all.size() ? all.substr(logStart) : std::string();
    }

    void Stream(double rateHz) { ASSERT_TRUE(model->Device().SimStartStream(simId, rateHz, 100.0, 2.0)); }

    TScriptedUserInterface ui;
    int melodies = 0;
    CountingObserver observer;
    std::unique_ptr<TErgoluxModel> model;
    std::string serialNumber;
    int simId = 0;
    std::size_t logStart = 0;
};

TEST_F(ModelTest, RecordsFromSimulatedMeterIntoFileWithStatistics) {
    TEnergy& m = NewMainMeasurement();
    model->ActivateMeasuring(true);
    ASSERT_TRUE(model->Measuring());
    EXPECT_EQ(m.Information().UsedKivSerialNumber, serialNumber);
    Stream(2000);
    ASSERT_TRUE(WaitUntil([&] { return m.Count() >= 500; }));
    // The meter's first status arrived after measuring started: the factor is taken from it.
    EXPECT_EQ(m.Information().UsedScalingFactor, 1.0);
    model->ActivateMeasuring(false);
    model->Device().SimStopStream(simId);
    const int recorded = m.Count();
    EXPECT_GE(observer.updates, recorded);  // observers see every pulse
    EXPECT_GT(model->LastEnergy(), 0.0);
    EXPECT_TRUE(m.Modified());

    const fs::path file = test::PrivateFolders() / "run1.kiv";
    std::string errorText;
    ASSERT_TRUE(m.Save(file.string(), errorText)) << errorText;
    TEnergy loaded;
    ASSERT_TRUE(loaded.Load(file.string(), errorText)) << errorText;
    ASSERT_EQ(loaded.Count(), recorded);
    EXPECT_EQ(loaded.Information().UsedKivSerialNumber, serialNumber);
    ASSERT_TRUE(loaded.CalcStatistics(1, loaded.Count()));
    EXPECT_NEAR(loaded.Stats().Mean, 100.0, 2.0);
    EXPECT_NEAR(loaded.Stats().RelStdDev, 2.0, 1.0);
}

// A measurement that already holds many pulses takes a while to save automatically at the stop;
// pulses arriving meanwhile must not be recorded beyond the limit.
void PrefillPulses(TEnergy& m, std::size_t n) {
    std::vector<float> energies(n, 50.0f);
    std::vector<double> times(n, 45000.0);
    m.AddValues(energies, times);
}

TEST_F(ModelTest, StopModeRecordsExactlyTheLimitThenSavesAndStops) {
    for (const std::size_t prefill : {std::size_t{0}, std::size_t{1500000}}) {
        SCOPED_TRACE(prefill);
        bool finished = false;
        model->OnMeasurementFinished = [&] { finished = true; };
        TEnergy& m = NewMainMeasurement(2, 3);
        PrefillPulses(m, prefill);
        melodies = 0;
        model->ActivateMeasuring(true);
        Stream(2000);
        ASSERT_TRUE(WaitUntil([&] { return finished; }));
        model->Device().SimStopStream(simId);
        EXPECT_FALSE(model->Measuring());
        EXPECT_EQ(m.Count(), static_cast<int>(prefill) + 3);
        EXPECT_EQ(melodies, 1);
        // The stop saved the measurement automatically, without making it count as saved.
        EXPECT_TRUE(fs::exists(model->AutoSavePath() + ".kiv"));
        EXPECT_TRUE(m.Modified());
        EXPECT_TRUE(m.Information().FileName.empty());
    }
    const std::string log = LogSinceStart();
    EXPECT_NE(log.find("Process: TErgoluxModel     \tActivateMeasuring              Status: True  <>"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find(
            "AutoSaveTimerHandler()         hauptMessung.Save()=True  : Saved 3 data points to file <AutoSave> in "),
        std::string::npos);
    EXPECT_NE(log.find("NewEnergyVal()                 AutoStopCounter=3 erreicht"), std::string::npos);
}

TEST_F(ModelTest, AutoStopCountsPulsesExactly) {
    struct Case {
        std::uint8_t mode;
        std::int32_t counter;
        int recorded;   // of ten pulses handed in one after another
        int questions;  // pause questions (answered OK)
        bool measuringAfter;
    };
    const Case cases[] = {
        {0, 3, 10, 0, true},  // off: everything
        {1, 3, 10, 3, true},  // pause after every third pulse, nothing arrives while asking
        {1, 0, 0, 0, true},   // pause with limit 0: nothing is ever recorded
        {2, 3, 3, 0, false},  // stop: exactly three, then idle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.counter));
        TEnergy& m = NewMainMeasurement(c.mode, c.counter);
        ui.questions.clear();
        ui.answers.assign(10, DialogResult::Ok);
        model->ActivateMeasuring(true);
        ASSERT_TRUE(model->Measuring());
        for (int i = 0; i < 10; ++i) model->NewEnergyVal(false, 10.0f + i, 45000.0 + i);
        EXPECT_EQ(m.Count(), c.recorded);
        EXPECT_EQ(static_cast<int>(ui.questions.size()), c.questions);
        EXPECT_EQ(model->Measuring(), c.measuringAfter);
        model->ActivateMeasuring(false);
    }
}

TEST_F(ModelTest, PulsesArrivingDuringASaveWhileRecordingAreRecorded) {
    // Both saves of the measurement being recorded take seconds for a long series: the
    // library's queue must be drained meanwhile. Each case saves and returns the file it wrote.
    const fs::path chosen = test::PrivateFolders() / "user-save";
    const std::vector<std::pair<const char*, std::function<std::string(TEnergy&)>>> saves = {
        {"automatic save",
         [&](TEnergy&) {
             model->AutoSaveTimerHandler();
             return model->AutoSavePath() + ".kiv";
         }},
        {"user's save",
         [&](TEnergy& m) {
             ui.saveAnswers = {FileDialogAnswer{true, chosen.string(), 1}};
             model->SaveMeasurement(&m);
             return chosen.string() + ".kiv";
         }},
    };
    for (const auto& [name, save] : saves) {
        SCOPED_TRACE(name);
        TEnergy& m = NewMainMeasurement();
        PrefillPulses(m, 1500000);
        model->ActivateMeasuring(true);
        Stream(5000);
        ASSERT_TRUE(WaitUntil([&] { return m.Count() > 1500000; }));
        const int before = m.Count();
        const std::string file = save(m);
        EXPECT_GT(m.Count(), before);  // the queue was drained while the file was written
        EXPECT_TRUE(m.Modified());     // the pulses that came meanwhile are not in the file
        TEnergy saved;
        std::string errorText;
        ASSERT_TRUE(saved.Load(file, errorText)) << errorText;
        EXPECT_GE(saved.Count(), before);
        EXPECT_LE(saved.Count(), m.Count());
        model->ActivateMeasuring(false);
        model->Device().SimStopStream(simId);
    }
}

TEST_F(ModelTest, StopMelodyOnTheDefaultOutputNeverBlocks) {
    // Silent where the machine has no audio device; either way the call returns at once.
    auto sound = CreateDefaultSound();
    ASSERT_NE(sound, nullptr);
    sound->PlayStopMelody();
    sound->PlayStopMelody();
    QCoreApplication::processEvents();
}

TEST_F(ModelTest, MeterClockIsSetOnlyWhileIdle) {
    std::uint8_t report[SORVIK_OUTPUT_REPORT_SIZE];
    while (model->Device().SimTakeOutputReport(simId, report)) {
    }
    model->SendDeviceTimeIfIdle();
    EXPECT_TRUE(model->Device().SimTakeOutputReport(simId, report));
    NewMainMeasurement();
    model->ActivateMeasuring(true);
    model->SendDeviceTimeIfIdle();
    EXPECT_FALSE(model->Device().SimTakeOutputReport(simId, report));
}

TEST_F(ModelTest, SyntheticValuesFillTheMainMeasurementUntilMeasuringStops) {
    TEnergy& m = NewMainMeasurement();
    model->ActivateMeasuring(true);
    model->StartSyntheticValues();
    ASSERT_TRUE(WaitUntil([&] { return m.Count() >= 3 * 5001; }));
    EXPECT_EQ(m.Count() % 5001, 0);
    EXPECT_EQ(m.Energies()[0], 1.0);
    model->ActivateMeasuring(false);
    EXPECT_FALSE(model->SyntheticValuesRunning());
}

TEST_F(ModelTest, PauseModeDropsPulsesWhileTheQuestionIsOpen) {
    TEnergy& m = NewMainMeasurement(1, 3);
    int countDuringQuestion = -1;
    int seenDuringQuestion = 0;
    ui.whileAsking = [&] {
        // A modal dialog's event loop: pulses keep arriving while it is open.
        const int before = observer.updates;
        WaitUntil([&] { return observer.updates >= before + 10; });
        seenDuringQuestion += observer.updates - before;
        countDuringQuestion = m.Count();
    };
    ui.answers = {DialogResult::Ok, DialogResult::Cancel};
    model->ActivateMeasuring(true);
    Stream(500);
    ASSERT_TRUE(WaitUntil([&] { return ui.questions.size() == 2 && !model->Measuring(); }));
    EXPECT_EQ(ui.questions[0].caption, "Ergolux: Measurement paused");
    EXPECT_EQ(ui.questions[0].text, "Measurement paused. Click OK to proceed. Click Cancel to stop.");
    EXPECT_EQ(ui.questions[0].buttons, DialogButtons::OkCancel);
    EXPECT_GE(seenDuringQuestion, 20);
    EXPECT_EQ(countDuringQuestion, 6);  // two blocks of three; nothing while a question was open
    EXPECT_EQ(m.Count(), 6);
    EXPECT_EQ(melodies, 2);
    EXPECT_EQ(m.Information().ShotCounter, 0);
}

TEST_F(ModelTest, ChangeOfMeterAskedAndRefusedLeavesModelIdle) {
    Stream(20);  // a live meter reports its status, with the scaling factor
    ASSERT_TRUE(WaitUntil([&] { return model->ScaleFactor() == 1.0; }));
    TEnergy& m = NewMainMeasurement();
    m.Information().UsedKivSerialNumber = "OTHER";
    m.Information().UsedScalingFactor = 1.0;
    ui.answers = {DialogResult::No};
    model->ActivateMeasuring(true);
    EXPECT_FALSE(model->Measuring());
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].caption, "Change of Ergolux");
    EXPECT_EQ(m.Information().UsedKivSerialNumber, "OTHER");

    ui.answers = {DialogResult::Yes};
    model->ActivateMeasuring(true);
    EXPECT_TRUE(model->Measuring());
    EXPECT_EQ(m.Information().UsedKivSerialNumber, serialNumber);
}

TEST_F(ModelTest, RangeCommandsReachTheMeter) {
    struct Case {
        bool automatic;
        int range;
        bool expectAuto;
        int expectRange;
    };
    Stream(20);  // a live meter reports its new state at once
    for (const Case c : {Case{false, 7, false, 4}, Case{false, -2, false, 0}, Case{true, 2, true, -1}}) {
        SCOPED_TRACE(std::to_string(c.range));
        ASSERT_TRUE(model->SetRange(c.automatic, c.range));
        ASSERT_TRUE(WaitUntil([&] {
            bool a = false;
            int r = 0;
            model->GetRange(a, r);
            return a == c.expectAuto && (c.expectRange < 0 || r == c.expectRange);
        }));
    }
}

// --- without pulses from the meter: averaging and warnings driven directly -----------------

// The binding only raises its error (a library that lacks an export); the model tells the user.
TEST_F(ModelTest, TheBindingsErrorReachesTheUserAsAMessage) {
    ASSERT_TRUE(model->Device().OnError);
    model->Device().OnError(model->Device(), "Error loading DLL");
    ASSERT_EQ(ui.messages, std::vector<std::string>{"Error loading DLL"});
    EXPECT_EQ(ui.messageCaptions, std::vector<std::string>{"Ergolux"});
    EXPECT_EQ(ui.messageIcons, std::vector<DialogIcon>{DialogIcon::Error});
}

TEST_F(ModelTest, CurrentAverageNeedsAFullBufferAndCyclesThroughItsLengths) {
    model->Settings().AverageCountIndex = 2;  // 5 pulses
    model->ResetAverage();
    for (int i = 1; i <= 4; ++i) model->NewEnergyVal(false, float(i), 45000.0);
    EXPECT_EQ(model->CurrentAverage(), -1.0);
    model->NewEnergyVal(false, 5.0f, 45000.0);
    EXPECT_DOUBLE_EQ(model->CurrentAverage(), 3.0);
    model->NewEnergyVal(false, 11.0f, 45000.0);
    EXPECT_DOUBLE_EQ(model->CurrentAverage(), 5.0);  // 2, 3, 4, 5, 11

    const int expected[] = {5, 10, 1, 2, 5};
    for (int step = 0; step < 5; ++step) {
        if (step) model->CycleAverageCount(true);
        EXPECT_EQ(model->AverageCount(), expected[step]);
    }
    model->CycleAverageCount(false);
    EXPECT_EQ(model->AverageCount(), 2);
    EXPECT_EQ(model->CurrentAverage(), -1.0);
}

TEST_F(ModelTest, NegativePulseWarnsForFiveTicks) {
    model->NewEnergyVal(true, 1.0f, 45000.0);
    for (int tick = 0; tick < 4; ++tick) {
        model->ValueWarningTick();
        EXPECT_TRUE(model->ValueWarning());
    }
    model->NewEnergyVal(true, 1.0f, 45000.0);  // restarts the five ticks
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_TRUE(model->ValueWarning());
        model->ValueWarningTick();
    }
    EXPECT_FALSE(model->ValueWarning());
}

// --- the collection ----------------------------------------------------------------------

TEST_F(ModelTest, ClosingTheMainMeasurementMakesTheFirstRemainingOneMain) {
    TEnergy& a = model->AddMeasurement(std::make_unique<TEnergy>());
    EXPECT_EQ(model->MainMeasurement(), &a);  // the first becomes main, without being selected
    EXPECT_FALSE(model->IsSelected(&a));
    TEnergy& b = model->AddMeasurement(std::make_unique<TEnergy>());
    TEnergy& c = model->AddMeasurement(std::make_unique<TEnergy>());
    model->SetMainMeasurement(&c);
    EXPECT_TRUE(model->IsSelected(&c));
    ASSERT_TRUE(model->CloseMeasurement(&c));
    EXPECT_EQ(model->MainMeasurement(), &a);
    EXPECT_TRUE(model->IsSelected(&a));
    ASSERT_TRUE(model->CloseMeasurement(&a));
    ASSERT_TRUE(model->CloseMeasurement(&b));
    EXPECT_EQ(model->MeasurementCount(), 0);
    EXPECT_EQ(model->MainMeasurement(), nullptr);
    EXPECT_TRUE(ui.questions.empty());  // nothing was modified
}

TEST_F(ModelTest, CloseAllStopsAtCancelAndClosesNothing) {
    for (const char* name : {"first", "", "third"}) {
        TEnergy& m = model->AddMeasurement(std::make_unique<TEnergy>());
        m.Information().NameOfMeasurement = name;
        m.AddValue(1.0f, 45000.0);
    }
    ui.answers = {DialogResult::No, DialogResult::Cancel};
    EXPECT_FALSE(model->CloseAll());
    EXPECT_EQ(model->MeasurementCount(), 3);
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[0].text, "Do you want to save first before closing?");
    EXPECT_EQ(ui.questions[1].text, "Do you want to save the measurement before closing?");
    EXPECT_EQ(ui.questions[1].buttons, DialogButtons::YesNoCancel);

    ui.answers = {DialogResult::No, DialogResult::No, DialogResult::No};
    EXPECT_TRUE(model->CloseAll());
    EXPECT_EQ(model->MeasurementCount(), 0);
    EXPECT_EQ(model->MainMeasurement(), nullptr);
}

TEST_F(ModelTest, SaveBeforeCloseWritesTheChosenFileAndAsksBeforeOverwriting) {
    TEnergy& m = NewMainMeasurement();
    m.Information().NameOfMeasurement = "Run 1";
    for (int i = 0; i < 10; ++i) m.AddValue(float(i), 45000.0 + i);
    const fs::path folder = test::PrivateFolders() / "saves";
    fs::create_directories(folder);
    const fs::path existing = folder / "kept.kiv";
    { std::ofstream(existing) << "older file"; }

    // The chosen name has no extension: the file written is kept.kiv, which exists.
    ui.saveAnswers = {FileDialogAnswer{true, (folder / "kept").string(), 1}};
    ui.answers = {DialogResult::Yes, DialogResult::No};
    // Declining to overwrite still counts as handled: the measurement is closed.
    EXPECT_TRUE(model->CloseMeasurement(&m));
    EXPECT_EQ(model->MeasurementCount(), 0);
    ASSERT_EQ(ui.saveRequests.size(), 1u);
    EXPECT_EQ(ui.saveRequests[0].name, "SaveDialog1");
    EXPECT_EQ(ui.saveRequests[0].title, "Save file to");
    EXPECT_EQ(ui.saveRequests[0].filter, "KIV energy values (*.kiv)|*.kiv");
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[1].text, "File " + existing.string() + " already exists. Overwrite?");
    std::ifstream in(existing);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "older file");
    EXPECT_NE(LogSinceStart().find("SaveMeasurement()              Answer=No Overwrite"), std::string::npos);
}

TEST_F(ModelTest, FailedSaveKeepsTheMeasurementOpenAndModified) {
    TEnergy& m = NewMainMeasurement();
    m.AddValue(1.0f, 45000.0);
    ui.saveAnswers = {FileDialogAnswer{true, (test::PrivateFolders() / "missing" / "x.kiv").string(), 1}};
    ui.answers = {DialogResult::Yes};
    EXPECT_FALSE(model->CloseMeasurement(&m));
    EXPECT_EQ(model->MeasurementCount(), 1);
    EXPECT_TRUE(m.Modified());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("Save data to file ", 0), 0u);
}

TEST_F(ModelTest, MemoryShortageSavesEmptyTheSeriesAndAreReported) {
    TEnergy& m = NewMainMeasurement();
    model->ActivateMeasuring(true);
    const std::string autoSave = model->AutoSavePath() + ".kiv";
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) model->NewEnergyVal(false, 5.0f, 45000.5);
        model->AutoSaveTimerHandler();
        model->MemShortageSave();
        EXPECT_EQ(m.Count(), 0);
    }
    const std::string folder = SystemInfo().GetLocalAppDataFolder();
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("MemShortageSave_", 0) == 0) ++files;
    EXPECT_EQ(files, 2);
    model->ReportMemShortageSaves();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "2 measurements have been saved to " + folder + "/ due to a shortage of memory.");

    // The emptied series is saved automatically again as soon as it holds new pulses.
    fs::remove(autoSave);
    model->NewEnergyVal(false, 5.0f, 45000.6);
    model->AutoSaveTimerHandler();
    EXPECT_TRUE(fs::exists(autoSave));
}

TEST_F(ModelTest, FailedMemoryShortageSaveKeepsThePulses) {
    TEnergy& m = NewMainMeasurement();
    m.Information().FileName = (test::PrivateFolders() / "gone" / "run.kiv").string();
    for (int i = 0; i < 50; ++i) m.AddValue(5.0f, 45000.5);
    model->MemShortageSave();
    EXPECT_EQ(m.Count(), 50);
    EXPECT_EQ(model->MemShortageSaveCount(), 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("does not exist"), std::string::npos) << ui.messages[0];
}

TEST_F(ModelTest, ClosingTheMeasurementBeingRecordedStopsMeasuring) {
    TEnergy& first = model->AddMeasurement(std::make_unique<TEnergy>());
    TEnergy& recorded = model->AddMeasurement(std::make_unique<TEnergy>());
    model->SetMainMeasurement(&recorded);
    model->ActivateMeasuring(true);
    ui.answers = {DialogResult::No};  // not saved
    model->NewEnergyVal(false, 5.0f, 45000.5);
    ASSERT_TRUE(model->CloseMeasurement(&recorded));
    EXPECT_FALSE(model->Measuring());
    EXPECT_EQ(model->MainMeasurement(), &first);
    model->NewEnergyVal(false, 5.0f, 45000.6);
    EXPECT_EQ(first.Count(), 0);  // later pulses do not slip into another measurement
}

TEST_F(ModelTest, ClosingTheRecordedMeasurementSurvivesListChangesWhenMeasuringEnds) {
    // The end of measuring is reported to the owner, who may open measurements (or a dialog whose
    // event loop does) before the close goes on.
    TEnergy& recorded = NewMainMeasurement();
    TEnergy& other = model->AddMeasurement(std::make_unique<TEnergy>());
    model->ActivateMeasuring(true);
    model->OnMeasurementFinished = [&] {
        for (int i = 0; i < 20; ++i) model->AddMeasurement(std::make_unique<TEnergy>());
    };
    ASSERT_TRUE(model->CloseMeasurement(&recorded));
    EXPECT_FALSE(model->Measuring());
    ASSERT_EQ(model->MeasurementCount(), 21);
    EXPECT_EQ(model->Measurement(0), &other);
    EXPECT_EQ(model->MainMeasurement(), &other);
}

TEST_F(ModelTest, UncleanEndWhileMeasuringOffersTheAutomaticSave) {
    TEnergy& m = NewMainMeasurement();
    model->ActivateMeasuring(true);
    for (int i = 0; i < 25; ++i) model->NewEnergyVal(false, 7.0f, 45000.0 + i);
    model->AutoSaveTimerHandler();
    model->ActivateMeasuring(false);
    EXPECT_EQ(model->OfferRecovery(), nullptr);  // a clean stop leaves nothing to recover
    // As left by a process that was measuring and is gone without closing its model.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    { std::ofstream(model->AutoSavePath() + ".measuring", std::ios::trunc) << child << "\n"; }

    const int before = model->MeasurementCount();
    ui.answers = {DialogResult::Yes};
    TEnergy* recovered = model->OfferRecovery();
    ASSERT_NE(recovered, nullptr);
    EXPECT_EQ(model->MeasurementCount(), before + 1);
    EXPECT_EQ(recovered->Count(), 25);
    EXPECT_TRUE(recovered->Modified());
    EXPECT_TRUE(recovered->Information().FileName.empty());
    // Asked once only.
    EXPECT_EQ(model->OfferRecovery(), nullptr);
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].caption, "Recover measurement");
    (void)m;
}

}  // namespace
}  // namespace ergolux
