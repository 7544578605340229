/*
 * Tests of correction files run through the real Run_correction_files handler. The fixture
 * registers the correction journal, and scan() records where the log stands so that logged()
 * returns only the lines written by that scan. corrections() picks the storage's documents of kind
 * 31. The tests check the exact log, the answer file, whether the file left input for the archive,
 * and the emulated tape. They cover a good file, one file per scan, files that cannot be taken, a
 * device that cannot be selected, a refusal, faults during the build and an already archived file.
 */
#include "check_files_fixture.h"
#include "exchange/correction_files.h"
#include "fiscal/emulator/atol_admin.h"

namespace {

// Registrar 1, self-initiated income correction of 150: cash 100, card 50, VAT 20 % 25, and
// 7 and 3 in fields 14 and 15 (Summ12, VAT 10/110, and Summ13, VAT 5 %); simplified tax system.
const char* const kCorrection = "1|0|1|150|100|50|0|0|0|25|0|0|0|7|3|2|\r\n"
                                "second line, never read\r\n";

class CorrectionFiles : public CheckFiles {
protected:
    void SetUp() override {
        CheckFiles::SetUp();
        registerCorrectionFileJournal(ctx);
        // Scan_folder calls whatever m_handlers.corrections holds, so this is what puts the
        // correction runner under test.
        m_handlers.corrections = &Run_correction_files;
    }
    void scan() {
        m_mark = log.lineCount();
        Scan_folder(ctx, m_handlers);
    }
    QStringList logged() const { return log.lines().mid(m_mark); }
    // The lines since the last scan, one a line, for comparisons that read well when they fail.
    std::string loggedText() const { return logged().join('\n').toStdString(); }
    static std::string text(const QStringList& lines) { return lines.join('\n').toStdString(); }
    QByteArray answerOf(const QString& name) const {
        // The answer file keeps the input's base name with .log in place of .txt.
        return read("out/" + name.chopped(4) + ".log");
    }
    QJsonArray corrections() const {
        QJsonArray result;
        for (const QJsonValue& d : shtrihStatus()["fiscalDocuments"].toArray()) {
            if (d.toObject()["kind"].toInt() == 31) {
                result.append(d);
            }
        }
        return result;
    }
    ScanHandlers m_handlers;
    int m_mark = 0;
};

TEST_F(CorrectionFiles, ACorrectionFilePrintsItsSumsAndIsArchived) {
    // Whatever the property set holds from an earlier receipt stays out of the correction.
    ctx.shtrih->props().Summ[10] = Money::fromWhole(99);
    drop("crr_1.txt", kCorrection);
    scan();
    EXPECT_EQ(answerOf("crr_1.txt"), answer(0, "Чек пробит успешно"));
    EXPECT_FALSE(inInput("crr_1.txt"));
    EXPECT_TRUE(QFile::exists(path("archive/crr_1.txt")));
    // The log prints the archive path with native separators, so the expected line is built the
    // same way.
    const QString archived = QDir::toNativeSeparators(QDir(path("archive")).filePath("crr_1.txt"));
    EXPECT_EQ(loggedText(),
              text({"Есть файлы с чеками коррекции.Считываем данные",
                    "Считываем данные из файла - crr_1.txt",
                    "Пробивается чек коррекции на кассе №1", "Нашли соотвествующую кассу - Штрих-М",
                    "Логический номер текущей кассы - 0", "Установили кассу текущей - Штрих-М",
                    "Результат чека - 0", "Переносим в архив файл чека - " + archived}));

    const QJsonArray signedOnes = corrections();
    ASSERT_EQ(signedOnes.size(), 1);
    EXPECT_EQ(signedOnes[0]["operationType"].toInt(), 1);
    EXPECT_EQ(signedOnes[0]["total"].toString(), "150");
    const QString tape = this->tape();
    // The correction type, each sum and each VAT field of kCorrection must appear on the tape,
    // along with the tax system.
    for (const char* expected :
         {"КАССОВЫЙ ЧЕК КОРРЕКЦИИ", "САМОСТОЯТЕЛЬНО", "=150", "НАЛИЧНЫМИ", "=100", "БЕЗНАЛИЧНЫМИ",
          "=50", "НДС 20%", "=25", "НДС 10/110", "=7", "НДС 5%", "=3", "УСН доход"}) {
        EXPECT_TRUE(tape.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_FALSE(tape.contains("=99")) << "Summ11 is fed by no field";
    EXPECT_EQ(heads(), 0) << "a correction stores no receipt rows";
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
    // The journal keeps the storage's document number of the signed correction.
    EXPECT_EQ(scalar(R"(SELECT "documentNumber" FROM "printJournal" WHERE "kind" =
                        'correction_file')")
                  .toInt(),
              signedOnes[0]["number"].toInt());
}

TEST_F(CorrectionFiles, OneFilePerScan) {
    drop("crr_1.txt", kCorrection);
    // The second file changes the tax system field from 2 to 1, which the tape later shows as ОСН.
    drop("crr_2.txt", QByteArray(kCorrection).replace("|2|\r\n", "|1|\r\n"));
    scan();
    EXPECT_FALSE(inInput("crr_1.txt"));
    // Only the first file is taken; the second waits for the next scan.
    EXPECT_TRUE(inInput("crr_2.txt"));
    EXPECT_EQ(corrections().size(), 1);
    scan();
    EXPECT_FALSE(inInput("crr_2.txt"));
    EXPECT_EQ(corrections().size(), 2);
    EXPECT_TRUE(tape().contains("ОСН"));
}

TEST_F(CorrectionFiles, AFileTheRegistrarCannotTakeStaysWithItsAnswer) {
    // Registrar 2 is added for the case whose make refuses corrections.
    addAtolRegistrar();
    struct Case {
        const char* name;
        QByteArray file;
        QStringList lines; // after "Считываем данные из файла - …"
        QByteArray answer; // empty: no answer
    };
    const QString bad = "Ошибка формата чека коррекции. ";
    // Unknown or unparsable registrars are logged but get no answer file. The refusing make and
    // the format errors are answered -1, naming the field, its meaning and the raw text in quotes.
    const Case cases[] = {
        {"unknown registrar",
         "9|0|1|150|150|0|0|0|0|0|0|0|0|0|0|2|",
         {"Пробивается чек коррекции на кассе №9"},
         {}},
        {"registrar not a number",
         "x|0|1|150|150|0|0|0|0|0|0|0|0|0|0|2|",
         {"Ошибка формата чека. Не определяется номер кассы",
          "Пробивается чек коррекции на кассе №0"},
         {}},
        {"an ATOL registrar",
         "2|0|1|150|150|0|0|0|0|0|0|0|0|0|0|2|",
         {"Пробивается чек коррекции на кассе №2", "Нашли соотвествующую кассу - Атол",
          "Чеки коррекции на кассах Атол не печатаются. Чек коррекции не пробит - касса №2"},
         answer(-1, "Чеки коррекции на кассах Атол не печатаются. Чек коррекции не пробит - "
                    "касса №2")},
        {"correction type",
         "1|самост|1|150|150|0|0|0|0|0|0|0|0|0|0|2|",
         {"Пробивается чек коррекции на кассе №1", "Нашли соотвествующую кассу - Штрих-М",
          bad + "Поле 2 (тип коррекции) - не целое число: \"самост\""},
         answer(-1, "Ошибка формата чека коррекции. Поле 2 (тип коррекции) - не целое число: "
                    "\"самост\"")},
        {"an amount",
         "1|0|1|150|сто|0|0|0|0|0|0|0|0|0|0|2|",
         {"Пробивается чек коррекции на кассе №1", "Нашли соотвествующую кассу - Штрих-М",
          bad + "Поле 5 (сумма 2) - не число: \"сто\""},
         answer(-1, "Ошибка формата чека коррекции. Поле 5 (сумма 2) - не число: \"сто\"")},
        {"field 15 is Summ13",
         "1|0|1|150|150|0|0|0|0|0|0|0|0|0|x|2|",
         {"Пробивается чек коррекции на кассе №1", "Нашли соотвествующую кассу - Штрих-М",
          bad + "Поле 15 (сумма 13) - не число: \"x\""},
         answer(-1, "Ошибка формата чека коррекции. Поле 15 (сумма 13) - не число: \"x\"")},
        {"tax system missing",
         "1|0|1|150|150|0|0|0|0|0|0|0|0|0|0",
         {"Пробивается чек коррекции на кассе №1", "Нашли соотвествующую кассу - Штрих-М",
          bad + "Поле 16 (СНО) - не целое число: \"\""},
         answer(-1, "Ошибка формата чека коррекции. Поле 16 (СНО) - не целое число: \"\"")},
    };
    // The tax-system case has no field 16 at all, so the parser sees it as empty.
    for (const Case& c : cases) {
        drop("crr_1.txt", c.file + "\r\n");
        scan();
        QStringList expected = {"Есть файлы с чеками коррекции.Считываем данные",
                                "Считываем данные из файла - crr_1.txt"};
        expected += c.lines;
        EXPECT_EQ(loggedText(), text(expected)) << c.name;
        EXPECT_EQ(answerOf("crr_1.txt"), c.answer.isEmpty() ? "<missing>" : c.answer) << c.name;
        EXPECT_TRUE(inInput("crr_1.txt")) << c.name;
        // Removing the answer makes the next case's <missing> check meaningful; the input file is
        // overwritten by the next drop.
        QFile::remove(path("out/crr_1.log"));
    }
    EXPECT_TRUE(corrections().isEmpty());

    // The scans go on: once the bad file is taken away, the next one prints.
    drop("crr_2.txt", kCorrection);
    QFile::remove(QDir(inDir()).filePath("crr_1.txt"));
    scan();
    EXPECT_FALSE(inInput("crr_2.txt"));
    EXPECT_EQ(corrections().size(), 1);
}

TEST_F(CorrectionFiles, ARegistrarTheDriverCannotSelectGetsNothing) {
    // The fault hits SetActiveLD once: this scan cannot select the registrar, and the next one,
    // with no fault set, prints the file.
    setShtrih("fail-after", "SetActiveLD");
    drop("crr_1.txt", kCorrection);
    scan();
    EXPECT_TRUE(logged().contains("Не смогли установить кассу текущей - Штрих-М")) << loggedText();
    EXPECT_FALSE(logged().contains("Установили кассу текущей - Штрих-М")) << loggedText();
    // A failed selection writes no answer file and leaves the input in place.
    EXPECT_EQ(answerOf("crr_1.txt"), "<missing>");
    EXPECT_TRUE(inInput("crr_1.txt"));
    EXPECT_TRUE(corrections().isEmpty());

    scan(); // the registrar answers again
    EXPECT_EQ(answerOf("crr_1.txt"), answer(0, "Чек пробит успешно"));
    EXPECT_EQ(corrections().size(), 1);
}

TEST_F(CorrectionFiles, ARefusedCorrectionAnswersTheRegistrarsCode) {
    // The payments of 100 fall short of the total 150, and the emulated registrar refuses with
    // code 69.
    drop("crr_1.txt", "1|0|1|150|100|0|0|0|0|0|0|0|0|0|0|2|\r\n"); // paid less than the total
    scan();
    EXPECT_TRUE(logged().contains("Результат чека - 69"));
    const QByteArray refused = answerOf("crr_1.txt");
    // The answer starts with the registrar's own code instead of -1.
    EXPECT_TRUE(refused.startsWith("69\r\n")) << refused.toStdString();
    EXPECT_TRUE(inInput("crr_1.txt"));
    EXPECT_TRUE(corrections().isEmpty());
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty()) << "the storage said: not signed";
}

// The build goes wrong in the ways the field knows; the fiscal storage decides, and every
// correction is printed exactly once.
TEST_F(CorrectionFiles, WhateverHappensAtTheBuildTheStorageDecides) {
    struct Case {
        const char* key;
        bool signedAtOnce;
    };
    // With raise nothing is signed in the first scan and the second prints it. With the other two
    // the correction is signed at once, and the second scan must not print it again.
    const Case cases[] = {{"raise", false}, {"raise-after", true}, {"fail-after", true}};
    int expected = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("crr_%1.txt").arg(c.key);
        drop(name, kCorrection);
        // The key names the fault and the value the driver call it hits, here the correction
        // build.
        setShtrih(c.key, "FNBuildCorrectionReceipt2");
        scan();
        expected += c.signedAtOnce ? 1 : 0;
        EXPECT_EQ(corrections().size(), expected) << c.key;
        EXPECT_EQ(inInput(name), !c.signedAtOnce) << c.key;
        if (c.signedAtOnce) {
            // The unsigned case's answer is not checked after the first scan.
            EXPECT_EQ(answerOf(name), answer(0, "Чек пробит успешно")) << c.key;
        }
        scan();
        expected += c.signedAtOnce ? 0 : 1;
        EXPECT_EQ(corrections().size(), expected) << c.key << ": printed exactly once";
        EXPECT_FALSE(inInput(name)) << c.key;
    }
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

TEST_F(CorrectionFiles, TheActiveDeviceAndTheArchive) {
    // The registrar is the active device already: no selection.
    ctx.shtrih->props().LDNumber = 1;
    ASSERT_EQ(ctx.shtrih->SetActiveLD(), 0);
    // An empty file of the same name already in the archive: the correction still prints and
    // leaves input, and the log notes the clash.
    QFile earlier(path("archive/crr_1.txt"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    drop("crr_1.txt", kCorrection);
    scan();
    EXPECT_TRUE(logged().contains("Логический номер текущей кассы - 1"));
    EXPECT_FALSE(logged().contains("Установили кассу текущей - Штрих-М"));
    EXPECT_EQ(answerOf("crr_1.txt"), answer(0, "Чек пробит успешно"));
    EXPECT_FALSE(inInput("crr_1.txt"));
    EXPECT_TRUE(
        logged().contains("Файл чека коррекции - " +
                          QDir::toNativeSeparators(QDir(path("archive")).filePath("crr_1.txt")) +
                          " уже есть в архиве"));
    EXPECT_EQ(corrections().size(), 1);
}

} // namespace
