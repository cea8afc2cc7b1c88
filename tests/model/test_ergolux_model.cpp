// The model end to end: simulated meter -> driver library -> binding -> model -> measurement
// file, plus the collection's questions and the automatic saves.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <thread>

#include "binding/pulse_batch.h"
#include "binding/sorvik_device.h"
#include "data/energy.h"
#include "diagnostics/error_handler.h"
#include "model/auto_save_journal.h"
#include "model/ergolux_model.h"
#include "model/model_support.h"
#include "model_test_support.h"
#include "platform/process_identity.h"
#include "platform/system_info.h"
#include "settings/settings_store.h"

namespace ergolux {
namespace {
namespace fs = std::filesystem;
using test::TScriptedUserInterface;
using test::WaitUntil;

// Counts notifications and the latest pulse each of them names.
class CountingObserver final : public IObserver {
public:
    int updates = 0;
    std::vector<double> lastEnergies;  // LastEnergy() at each notification
    void Update(ISubject& subject) override {
        ++updates;
        lastEnergies.push_back(dynamic_cast<TErgoluxModel&>(subject).LastEnergy());
    }
    double LastSeen() const { return lastEnergies.empty() ? 0.0 : lastEnergies.back(); }
};

// Every pulse appended to a measurement, as the model announced it to its append observers.
class AppendedPulses final : public IAppendObserver {
public:
    explicit AppendedPulses(TErgoluxModel& model) : model_(model) { model_.AttachAppendObserver(this); }
    ~AppendedPulses() override { model_.DetachAppendObserver(this); }
    AppendedPulses(const AppendedPulses&) = delete;
    AppendedPulses& operator=(const AppendedPulses&) = delete;

    std::int64_t total = 0;
    bool contiguous = true;              // each announcement starts where the one before ended
    bool flagsMatch = true;              // one negative flag per announced pulse
    std::vector<std::uint8_t> negatives; // the flags handed over, in order
    void PulsesAppended(const TAppendedPulses& p) override {
        if (p.first != total || p.first + p.count != p.measurement.Count()) contiguous = false;
        if (p.negatives.size() != static_cast<std::size_t>(p.count)) flagsMatch = false;
        negatives.insert(negatives.end(), p.negatives.begin(), p.negatives.end());
        total += p.count;
    }

private:
    TErgoluxModel& model_;
};

// Pulses as a batch from the binding would hold them.
struct PulseRun {
    std::vector<float> energies;
    std::vector<double> times;
    std::vector<std::uint8_t> negatives;
    PulseRun(int n, float firstEnergy, double firstTime) {
        for (int i = 0; i < n; ++i) {
            energies.push_back(firstEnergy + static_cast<float>(i));
            times.push_back(firstTime + i * 1e-5);
            negatives.push_back(i % 9 == 4 ? 1 : 0);
        }
    }
    // Pulses [first, first + n) into batch.
    void Into(TPulseBatch& batch, std::size_t first, std::size_t n) const {
        batch.Assign(std::span(energies).subspan(first, n), std::span(times).subspan(first, n),
                     std::span(negatives).subspan(first, n));
    }
};

// Lets the event loop run for a while.
void ProcessEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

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
    AppendedPulses appended(*model);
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
    // Observers hear of the pulses a batch at a time, the last recorded one included; every
    // appended pulse is announced once, with its flag.
    EXPECT_GT(observer.updates, 0);
    EXPECT_LT(observer.updates, recorded);
    EXPECT_NE(std::find(observer.lastEnergies.begin(), observer.lastEnergies.end(), m.Energies().back()),
              observer.lastEnergies.end());
    EXPECT_EQ(appended.total, recorded);
    EXPECT_TRUE(appended.contiguous);
    EXPECT_TRUE(appended.flagsMatch);
    EXPECT_GT(model->LastEnergy(), 0.0);
    EXPECT_EQ(m.Information().DroppedPulses, 0);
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
        EXPECT_TRUE(fs::exists(model->AutoSaveJournalPath()));
        EXPECT_FALSE(fs::exists(model->AutoSavePath() + ".kiv"));  // only the user's save writes one
        EXPECT_TRUE(m.Modified());
        EXPECT_TRUE(m.Information().FileName.empty());
    }
    const std::string log = LogSinceStart();
    EXPECT_NE(log.find("Process: TErgoluxModel     \tActivateMeasuring              Status: True  <>"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find(
            "AutoSaveTimerHandler()         hauptMessung.Save()=True  : Saved 3 data points to file <" +
            fs::path(model->AutoSaveJournalPath()).filename().string() + "> in "),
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
        for (int i = 0; i < 10; ++i) model->NewEnergyVal(false, 10.0f + static_cast<float>(i), 45000.0 + i);
        EXPECT_EQ(m.Count(), c.recorded);
        EXPECT_EQ(static_cast<int>(ui.questions.size()), c.questions);
        EXPECT_EQ(model->Measuring(), c.measuringAfter);
        model->ActivateMeasuring(false);
    }
}

// A batch is handled as if its pulses came one by one: whatever the batch sizes, the auto-stop
// limits (pause, stop) and the record limit are met exactly, and the measurement, the shot
// counter, the questions, the current value and what the observers hear come out the same.
TEST_F(ModelTest, BatchesMeetEveryLimitExactlyAsSinglePulsesDo) {
    struct Limits {
        std::uint8_t mode;
        std::int32_t counter;
        std::int64_t recordLimit;
    };
    const Limits limits[] = {{0, 0, 0}, {0, 0, 7}, {0, 0, 25}, {1, 3, 0},  {1, 0, 0},
                             {2, 1, 0}, {2, 4, 0}, {2, 10, 0}, {2, 25, 0}, {2, 10, 7}};
    constexpr int kPulses = 25;
    const PulseRun run(kPulses, 10.0f, 45000.0);
    model->Settings().AverageCountIndex = 2;  // 5 pulses
    model->ResetAverage();
    struct Outcome {
        std::vector<double> energies;
        std::int32_t shotCounter;
        std::size_t questions;
        int melodies;
        bool measuring;
        double average, last;
        double lastObserved;  // the latest pulse the observers heard of
        bool operator==(const Outcome&) const = default;
    };
    // batch 0: one NewEnergyVal per pulse
    auto record = [&](const Limits& l, std::size_t batch) {
        TEnergy& m = NewMainMeasurement(l.mode, l.counter);
        model->SetRecordLimit(l.recordLimit);
        ui.questions.clear();
        ui.answers.assign(kPulses, DialogResult::Ok);
        melodies = 0;
        model->ActivateMeasuring(true);
        observer.lastEnergies.clear();
        // The negative flags an observer of the appended pulses is handed, one per pulse.
        AppendedPulses appended(*model);
        if (batch == 0) {
            for (int i = 0; i < kPulses; ++i) model->NewEnergyVal(run.negatives[i] != 0, run.energies[i], run.times[i]);
        } else {
            for (std::size_t first = 0; first < kPulses; first += batch) {
                TPulseBatch pulses;
                run.Into(pulses, first, std::min<std::size_t>(batch, kPulses - first));
                model->NewEnergyBatch(pulses);
                EXPECT_TRUE(pulses.Empty());
            }
        }
        EXPECT_TRUE(appended.flagsMatch);
        EXPECT_EQ(appended.negatives,
                  std::vector<std::uint8_t>(run.negatives.begin(), run.negatives.begin() + m.Count()));
        const auto e = m.Energies();
        Outcome o{std::vector<double>(e.begin(), e.end()),
                  m.Information().ShotCounter,
                  ui.questions.size(),
                  melodies,
                  model->Measuring(),
                  model->CurrentAverage(),
                  model->LastEnergy(),
                  observer.LastSeen()};
        model->ActivateMeasuring(false);
        model->SetRecordLimit(0);
        return o;
    };
    for (const Limits& l : limits) {
        SCOPED_TRACE("mode " + std::to_string(l.mode) + ", counter " + std::to_string(l.counter) + ", limit " +
                     std::to_string(l.recordLimit));
        const Outcome single = record(l, 0);
        if (l.mode == 2 || l.recordLimit > 0) {
            std::int64_t expected = kPulses;
            if (l.mode == 2) expected = std::min<std::int64_t>(expected, l.counter);
            if (l.recordLimit > 0) expected = std::min(expected, l.recordLimit);
            EXPECT_EQ(single.energies.size(), static_cast<std::size_t>(expected));
        }
        for (const std::size_t batch : {1, 2, 3, 4, 7, 10, 25}) {
            SCOPED_TRACE("batch " + std::to_string(batch));
            EXPECT_TRUE(record(l, batch) == single);
        }
    }
}

// A question opened for a pulse in the middle of a batch runs an event loop, whose drains hand the
// rest of that batch over first: with the measurement paused, those pulses are not recorded, every
// pulse reaches the observers once, and the outer handling finds the batch empty afterwards.
TEST_F(ModelTest, PulsesHandedOverWhileThePauseQuestionIsOpenAreNotRecorded) {
    TEnergy& m = NewMainMeasurement(1, 3);
    const PulseRun run(10, 10.0f, 45000.0);
    TPulseBatch batch;
    run.Into(batch, 0, 10);
    std::size_t leftAfterNested = 99;
    ui.whileAsking = [&] {
        model->NewEnergyBatch(batch);  // as the binding's drain inside the dialog's event loop
        leftAfterNested = batch.Size();
    };
    ui.answers = {DialogResult::Ok};
    model->ActivateMeasuring(true);
    model->NewEnergyBatch(batch);
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(leftAfterNested, 0u);
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(m.Count(), 3);
    // Every pulse reached the observers in order, up to the batch's last.
    EXPECT_TRUE(std::is_sorted(observer.lastEnergies.begin(), observer.lastEnergies.end()));
    EXPECT_EQ(observer.LastSeen(), 19.0);
    EXPECT_EQ(model->LastEnergy(), 19.0);  // the last pulse of the batch
    EXPECT_TRUE(model->ValueWarning());    // pulse 5 carried the negative flag
    EXPECT_EQ(m.Information().ShotCounter, 0);

    // After OK the next block is recorded.
    ui.whileAsking = nullptr;
    run.Into(batch, 0, 4);
    model->NewEnergyBatch(batch);
    EXPECT_EQ(m.Count(), 6);
}

// The library counts the pulses it discards (here those of damaged reports); while measuring, the
// model adds what is new to the measurement, which keeps it in its file, and warns the user once,
// from the event loop.
TEST_F(ModelTest, DroppedPulsesAreCountedIntoTheMeasurementAndWarnedOnce) {
    TEnergy& m = NewMainMeasurement();
    m.Information().NameOfMeasurement = "burn-in";
    model->Device().SimSendDamagedPulseReport(simId, 8);  // before measuring: no measurement's loss
    ASSERT_TRUE(WaitUntil([&] { return model->Device().DroppedPulseCount() == 8; }));
    model->ActivateMeasuring(true);
    Stream(2000);
    ASSERT_TRUE(model->Device().SimSendDamagedPulseReport(simId, 8));
    ASSERT_TRUE(WaitUntil([&] { return m.Information().DroppedPulses == 8 && !ui.messages.empty(); }));
    ASSERT_EQ(ui.messageCaptions, std::vector<std::string>{TErgoluxModel::DroppedPulsesCaption});
    EXPECT_EQ(ui.messageIcons[0], DialogIcon::Warning);
    EXPECT_EQ(ui.messages[0].rfind("8 pulses were dropped while recording burn-in: ", 0), 0u) << ui.messages[0];
    EXPECT_TRUE(model->Measuring());  // measuring goes on

    for (int i = 0; i < 2; ++i) ASSERT_TRUE(model->Device().SimSendDamagedPulseReport(simId, 5));
    ASSERT_TRUE(WaitUntil([&] { return m.Information().DroppedPulses == 18; }));
    ProcessEventsFor(300);
    EXPECT_EQ(ui.messages.size(), 1u);  // once per start of measuring
    model->ActivateMeasuring(false);
    model->Device().SimStopStream(simId);

    const fs::path file = test::PrivateFolders() / "lossy.kiv";
    std::string errorText;
    ASSERT_TRUE(m.Save(file.string(), errorText)) << errorText;
    TEnergy loaded;
    ASSERT_TRUE(loaded.Load(file.string(), errorText)) << errorText;
    EXPECT_EQ(loaded.Information().DroppedPulses, 18);
    EXPECT_NE(
        LogSinceStart().find("Errorcode: 554 NewEnergyVal() " + PadRight("NewEnergyVal()", 30) + "  DroppedPulses=8"),
        std::string::npos)
        << LogSinceStart();
}

// The library's queue holds a third of a second of pulses at 300000/s; a main thread held up for
// longer (a large file opened, a busy machine) loses none of them: they wait in the application.
TEST_F(ModelTest, MainThreadHeldUpLosesNoPulse) {
    TEnergy& m = NewMainMeasurement();
    model->ActivateMeasuring(true);
    Stream(300000);
    ASSERT_TRUE(WaitUntil([&] { return m.Count() > 10000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int before = m.Count();
    ASSERT_TRUE(WaitUntil([&] { return m.Count() > before + 400000; }));
    model->ActivateMeasuring(false);
    model->Device().SimStopStream(simId);
    EXPECT_EQ(m.Information().DroppedPulses, 0);
    EXPECT_EQ(model->Device().DroppedPulseCount(), 0);
}

// Out of memory while recording, the memory-shortage save writes the measurement away and empties
// it, and recording goes on into the emptied series. When even that save finds no memory, the
// pulses stay and measuring stops with the reason shown and logged.
TEST_F(ModelTest, OutOfMemoryWhileRecordingCallsTheMemoryShortageSave) {
#if defined(__SANITIZE_ADDRESS__)
    // The address-space ceiling a few MiB above the current use is met first by the sanitizer's
    // own mappings (the fake stack of the save's thread), which end the process.
    GTEST_SKIP() << "an address-space limit and AddressSanitizer's own mappings do not mix";
#endif
    struct Case {
        const char* name;
        bool memoryComesBack;  // the save frees what held the memory
    };
    const fs::path folder = test::PrivateFolders() / "shortage";
    fs::create_directories(folder);
    constexpr std::size_t kPrefill = std::size_t{1} << 21;  // the arrays are full: the next pulse grows them
    for (const Case c : {Case{"the save makes room", true}, Case{"memory stays short", false}}) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        TEnergy& m = NewMainMeasurement();
        m.Information().FileName = (folder / (std::string(c.memoryComesBack ? "a" : "b") + ".kiv")).string();
        PrefillPulses(m, kPrefill);
        model->ActivateMeasuring(true);
        const PulseRun run(100, 5.0f, 45001.0);
        TPulseBatch batch;
        run.Into(batch, 0, 100);

        // Room for small allocations only, until the save begins (its first progress report).
        constexpr std::size_t kBallast = std::size_t{512} << 20;
        void* ballast = ::mmap(nullptr, kBallast, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(ballast, MAP_FAILED);
        model->OnProgress = [&](TEnergy&, int) {
            if (c.memoryComesBack && ballast) {
                ::munmap(ballast, kBallast);
                ballast = nullptr;
            }
        };
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
        rlimit tight = old;
        tight.rlim_cur = test::AddressSpaceBytes() + (std::size_t{4} << 20);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
        model->NewEnergyBatch(batch);
        ::setrlimit(RLIMIT_AS, &old);
        if (ballast) ::munmap(ballast, kBallast);
        model->OnProgress = nullptr;

        EXPECT_TRUE(batch.Empty());
        if (c.memoryComesBack) {
            EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
            EXPECT_TRUE(model->Measuring());
            EXPECT_EQ(model->MemShortageSaveCount(), 1);
            EXPECT_EQ(m.Count(), 100);  // the batch went into the emptied series
            int saved = 0;
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string().rfind("a_1_" + std::to_string(kPrefill) + " Shots_", 0) == 0) ++saved;
            EXPECT_EQ(saved, 1);
        } else {
            EXPECT_FALSE(model->Measuring());
            EXPECT_EQ(m.Count(), static_cast<int>(kPrefill));  // nothing lost, nothing added
            ASSERT_EQ(ui.messages.size(), 2u);
            // The failed save gives its reason: the allocator's or the encoder's.
            EXPECT_TRUE(ui.messages[0].find("bad_alloc") != std::string::npos ||
                        ui.messages[0].find("not enough memory") != std::string::npos)
                << ui.messages[0];
            EXPECT_EQ(ui.messages[1],
                      "TErgoluxModel.NewEnergyVal()\r\nMeasurement stopped due to Exception std::bad_alloc");
            // The log line is built while memory is still short: it may be lost, but when it was
            // written it carries the exception's name.
            const std::string log = LogSinceStart();
            if (log.find("Errorcode: 554") != std::string::npos) {
                EXPECT_NE(log.find("Errorcode: 554 NewEnergyVal() " + PadRight("NewEnergyVal()", 30) +
                                   "  Exception=std::bad_alloc"),
                          std::string::npos)
                    << log;
            }
            EXPECT_EQ(log.find("Exception=%s"), std::string::npos);
        }
        model->ActivateMeasuring(false);
        model->CloseAll();
    }
}

// The automatic save and its recovery marker are the safety net of a recording: when they cannot
// be written, that is logged as an error, and a failed save is shown once until one succeeds.
TEST_F(ModelTest, SafetyCopiesThatCannotBeWrittenAreReported) {
    const fs::path data = SystemInfo().GetLocalAppDataFolder();
    fs::create_directories(data);
    { std::ofstream(data / "blocked") << "a file where a folder would be"; }
    model->SetAutoSaveName("blocked/AutoSave");
    NewMainMeasurement();
    model->ActivateMeasuring(true);
    double t = 45000.0;
    auto saveOnce = [&] {
        model->NewEnergyVal(false, 5.0f, t += 1e-5);
        model->AutoSaveTimerHandler();
    };
    for (int round = 0; round < 3; ++round) saveOnce();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messageCaptions[0], TErgoluxModel::AutoSaveFailedCaption);
    EXPECT_NE(
        ui.messages[0].find("could not be saved automatically to " + (data / "blocked/AutoSave.journal").string()),
        std::string::npos)
        << ui.messages[0];
    EXPECT_NE(ui.messages[0].find("Not a directory"), std::string::npos) << ui.messages[0];

    model->SetAutoSaveName("AutoSaveAgain");  // a save succeeds ...
    saveOnce();
    EXPECT_EQ(ui.messages.size(), 1u);
    model->SetAutoSaveName("blocked/AutoSave");  // ... so the next failure is shown again
    saveOnce();
    EXPECT_EQ(ui.messages.size(), 2u);
    model->ActivateMeasuring(false);

    const std::string log = LogSinceStart();
    EXPECT_NE(log.find("Errorcode: 8 Error writing to file. " + PadRight("AutoSaveTimerHandler()", 30) + "  Save(" +
                       (data / "blocked/AutoSave.journal").string() + ")=Error "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Errorcode: 8 Error writing to file. " + PadRight("MeasuringStarted()", 30) +
                       "  Cannot write the recovery marker <" + (data / "blocked/AutoSave.measuring").string() + ">"),
              std::string::npos)
        << log;
}

TEST_F(ModelTest, PulsesArrivingDuringASaveWhileRecordingAreRecorded) {
    // Both saves of the measurement being recorded take seconds for a long series: they run as
    // long work through the user interface, and the library's queue is drained meanwhile. Each
    // case saves and returns the file it wrote.
    const fs::path chosen = test::PrivateFolders() / "user-save";
    struct Save {
        const char* name;
        std::function<std::string(TEnergy&)> save;
        std::function<std::string()> action;  // the long work the user is shown
    };
    const std::vector<Save> saves = {
        {"automatic save",
         [&](TEnergy&) {
             model->AutoSaveTimerHandler();
             return model->AutoSaveJournalPath();
         },
         [&] { return "Saving automatically: " + fs::path(model->AutoSaveJournalPath()).filename().string(); }},
        {"user's save",
         [&](TEnergy& m) {
             ui.saveAnswers = {FileDialogAnswer{true, chosen.string(), 1}};
             model->SaveMeasurement(&m);
             return chosen.string() + ".kiv";
         },
         [] { return std::string("Saving: user-save"); }},
    };
    for (const auto& [name, save, action] : saves) {
        SCOPED_TRACE(name);
        ui.longWork.clear();
        TEnergy& m = NewMainMeasurement();
        PrefillPulses(m, 1500000);
        model->ActivateMeasuring(true);
        Stream(5000);
        ASSERT_TRUE(WaitUntil([&] { return m.Count() > 1500000; }));
        const int before = m.Count();
        const std::string file = save(m);
        EXPECT_GT(m.Count(), before);  // the queue was drained while the file was written
        EXPECT_TRUE(m.Modified());     // the pulses that came meanwhile are not in the file
        EXPECT_EQ(ui.longWork, std::vector<std::string>{action()});
        TEnergy saved;
        std::string errorText;
        ASSERT_TRUE(fs::path(file).extension() == ".journal" ? TAutoSaveJournal::Read(file, saved, errorText)
                                                              : saved.Load(file, errorText))
            << errorText;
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
    EXPECT_NE(ui.messages[0].find("failed:\r\nDirectory "), std::string::npos) << ui.messages[0];  // the reason
}

// A save the file system refuses (a full disk, a file-size limit, here a file system that takes
// no files) leaves a copy on another file system, the data folder first, and the message says
// where; the measurement itself stays open and unsaved for the user to save where it belongs.
// The message said only that the save failed, and the pulses were nowhere but in memory.
TEST_F(ModelTest, FailedSaveLeavesACopyOnAnotherFileSystemAndSaysWhere) {
    TEnergy& m = NewMainMeasurement();
    for (int i = 0; i < 25; ++i) m.AddValue(float(i), 45000.0 + i);
    const std::string refused = "/proc/ergolux-" + std::to_string(::getpid()) + ".kiv";
    ui.saveAnswers = {FileDialogAnswer{true, refused, 1}};
    ui.answers = {DialogResult::Yes};
    EXPECT_FALSE(model->CloseMeasurement(&m));
    EXPECT_EQ(model->MeasurementCount(), 1);
    EXPECT_TRUE(m.Modified());
    EXPECT_EQ(m.Information().FileName, "");
    const fs::path copy = fs::path(SystemInfo().GetLocalAppDataFolder()) / fs::path(refused).filename();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("Save data to file " + refused + "\r\nfailed:\r\n", 0), 0u) << ui.messages[0];
    EXPECT_NE(ui.messages[0].find("\r\nThe pulses are saved in " + copy.string() + "."), std::string::npos)
        << ui.messages[0];
    TEnergy back;
    std::string errorText;
    ASSERT_TRUE(back.Load(copy.string(), errorText)) << errorText;
    EXPECT_EQ(back.Count(), 25);
    fs::remove(copy);
}

TEST_F(ModelTest, MemoryShortageSavesEmptyTheSeriesAndAreReported) {
    TEnergy& m = NewMainMeasurement();
    model->ActivateMeasuring(true);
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

    // The emptied series is saved automatically again as soon as it holds new pulses, in a
    // journal of its own.
    model->NewEnergyVal(false, 5.0f, 45000.6);
    model->AutoSaveTimerHandler();
    TAutoSaveJournal::Summary journal;
    std::string errorText;
    ASSERT_TRUE(TAutoSaveJournal::Peek(model->AutoSaveJournalPath(), journal, errorText)) << errorText;
    EXPECT_EQ(journal.pulses, 1);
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

// A meter unplugged while measuring: the loss is said (with the pulses recorded until then) and
// logged, and stays said; plugged in again, measuring goes on into the same measurement, and that
// is said and logged too. The next start forgets it.
TEST_F(ModelTest, MeterLostWhileMeasuringIsSaidAndItsReturnToo) {
    TEnergy& m = NewMainMeasurement();
    int changes = 0;
    model->OnMeterLossChanged = [&] { ++changes; };
    model->ActivateMeasuring(true);
    for (int i = 0; i < 7; ++i) model->NewEnergyVal(false, 5.0f, 45000.0 + i);
    model->Device().SimUnplug(simId);
    ASSERT_TRUE(WaitUntil([&] { return changes == 1; }));
    EXPECT_TRUE(model->MeterLost());
    EXPECT_TRUE(model->Measuring());
    const std::string lost = model->MeterLossText();
    EXPECT_EQ(lost.rfind("Meter lost after 7 pulses at ", 0), 0u) << lost;
    EXPECT_EQ(lost.size(), std::string("Meter lost after 7 pulses at hh:mm:ss").size()) << lost;

    simId = model->Device().SimPlug(serialNumber, "Bench");
    ASSERT_TRUE(WaitUntil([&] { return changes == 2; }));
    EXPECT_FALSE(model->MeterLost());
    EXPECT_TRUE(model->Measuring());
    const std::string back = model->MeterLossText();
    EXPECT_NE(back.find("measuring continues"), std::string::npos) << back;
    EXPECT_NE(back.find(" after it was lost at " + lost.substr(lost.size() - 8)), std::string::npos) << back;
    model->NewEnergyVal(false, 5.0f, 45001.0);
    EXPECT_EQ(m.Count(), 8);

    const std::string log = LogSinceStart();
    EXPECT_NE(log.find(PadRight("DeviceListChanged()", 30) + " " + lost), std::string::npos) << log;
    EXPECT_NE(log.find(PadRight("DeviceListChanged()", 30) + " " + back), std::string::npos) << log;

    model->ActivateMeasuring(false);
    EXPECT_EQ(model->MeterLossText(), back);  // the recording keeps its gap
    model->ActivateMeasuring(true);
    EXPECT_TRUE(model->MeterLossText().empty());
    EXPECT_EQ(changes, 3);
    model->ActivateMeasuring(false);
}

// A run that ended while measuring leaves its journal and a marker naming its process. Only a
// journal whose process is really gone is offered (process ids are reused, also after a reboot),
// never one of a process that still runs or that this machine cannot judge, and never one that
// holds no pulses (a crash before the first automatic save).
TEST_F(ModelTest, UncleanEndOffersOnlyTheJournalOfTheRunThatEnded) {
    TEnergy& m = NewMainMeasurement();
    m.Information().NameOfMeasurement = "Burn-in";
    model->ActivateMeasuring(true);
    for (int i = 0; i < 25; ++i) model->NewEnergyVal(false, 7.0f, 45000.0 + i);
    model->AutoSaveTimerHandler();
    model->ActivateMeasuring(false);
    EXPECT_EQ(model->OfferRecovery(), nullptr);  // a clean stop leaves nothing to recover
    EXPECT_TRUE(ui.questions.empty());

    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const TProcessIdentity me = TProcessIdentity::Current();
    const TProcessIdentity parent = TProcessIdentity::OfProcess(::getppid()).value();
    auto with = [](TProcessIdentity p, auto change) {
        change(p);
        return p.ToText();
    };
    const fs::path data = SystemInfo().GetLocalAppDataFolder();
    TEnergy empty;
    empty.Information().NameOfMeasurement = "Older";
    struct Case {
        const char* what;
        std::string marker;
        bool withPulses;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"process gone", with(me, [&](auto& p) { p.pid = child; }), true, true},
        {"its id now used by another process", with(parent, [](auto& p) { p.startTicks += 1; }), true, true},
        {"machine restarted since", with(me, [](auto& p) { p.bootId = "another boot"; }), true, true},
        {"older marker with the process id alone", std::to_string(child) + "\n", true, true},
        {"process still running", parent.ToText(), true, false},
        {"written on another host", with(me, [&](auto& p) { p.host += ".elsewhere", p.pid = child; }), true, false},
        {"ended before its first automatic save", with(me, [&](auto& p) { p.pid = child; }), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path crashed = data / "AutoSave-crashed";
        if (c.withPulses) {
            fs::copy_file(model->AutoSaveJournalPath(), crashed.string() + ".journal",
                          fs::copy_options::overwrite_existing);
        } else {
            TAutoSaveJournal started;
            std::string errorText;
            ASSERT_TRUE(started.Start(crashed.string() + ".journal", empty, errorText)) << errorText;
        }
        { std::ofstream(crashed.string() + ".measuring", std::ios::trunc) << c.marker; }
        ui.questions.clear();
        ui.longWork.clear();
        ui.answers = {DialogResult::Yes};
        const int before = model->MeasurementCount();
        TEnergy* recovered = model->OfferRecovery();
        ASSERT_EQ(recovered != nullptr, c.offered);
        // The journal is read as long work the user sees.
        EXPECT_EQ(ui.longWork, c.offered ? std::vector<std::string>{"Recovering: AutoSave-crashed.journal"}
                                         : std::vector<std::string>{});
        if (c.offered) {
            EXPECT_EQ(model->MeasurementCount(), before + 1);
            EXPECT_EQ(recovered->Count(), 25);
            EXPECT_EQ(recovered->Energies()[24], 7.0f);
            EXPECT_EQ(recovered->Information().NameOfMeasurement, "Burn-in");
            EXPECT_TRUE(recovered->Modified());
            EXPECT_TRUE(recovered->Information().FileName.empty());
            ASSERT_EQ(ui.questions.size(), 1u);
            EXPECT_EQ(ui.questions[0].caption, "Recover measurement");
            EXPECT_NE(ui.questions[0].text.find("\"Burn-in\""), std::string::npos) << ui.questions[0].text;
            EXPECT_NE(ui.questions[0].text.find(" 25 pulses "), std::string::npos) << ui.questions[0].text;
            EXPECT_EQ(model->OfferRecovery(), nullptr);  // asked once only
            ui.answers = {DialogResult::No};  // not saved
            model->CloseMeasurement(recovered);
        } else {
            EXPECT_TRUE(ui.questions.empty());
        }
        fs::remove(crashed.string() + ".measuring");
    }
}

}  // namespace
}  // namespace ergolux
