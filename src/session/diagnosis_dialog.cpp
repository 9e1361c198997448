/*
 * Builds the text of the diagnosis window and of the plain listing from a run's executed tests.
 * DiagnosisText and DiagnosisTable share failedFirst and appendDiagnosis, so order and wording
 * agree; the table version adds aligned measurements and notes which text lines to colour.
 * DiagnosisDialog::refresh calls it under the session's diagnosis lock, then hands text and row
 * colours to the control. The colours are tied to line numbers, so whatever adds a line to the
 * text must also count it.
 */
#include "session/diagnosis_dialog.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "boardlib/result_codes.h"
#include "session/session.h"

using ui::ControlKind;

ui::DialogTemplate diagnosisDialogTemplate() {
    ui::DialogTemplate t;
    t.title = "診断";
    // Wide enough for a converter's whole line; a longer line (a long area name) scrolls
    // sideways rather than being cut off.
    t.width = 500;
    t.height = 220;
    // Text and button share a right edge, 7 + 486 = 439 + 54 = 493, which leaves the left margin
    // of 7 on the right too.
    t.controls = {
        {diagwin::Text, ControlKind::RichEdit, "", 7, 7, 486, 184,
         ui::ReadOnly | ui::MultiLine | ui::VScroll | ui::HScroll},
        {ui::IDOK, ControlKind::DefaultPushButton, "閉じる", 439, 199, 54, 14},
    };
    return t;
}

// Only a reference is kept, so the session must outlive the dialog.
DiagnosisDialog::DiagnosisDialog(Session& session)
    : ui::Dialog(diagnosisDialogTemplate()), session_(session) {}

// Does nothing while the window is closed; onInitDialog calls it again on opening, so nothing is
// lost.
void DiagnosisDialog::refresh() {
    if (!isOpen()) return;
    DiagnosisView view;
    {
        // The lock is held only while the tests are read. The view owns its text and row numbers,
        // so the control is filled after the lock is released.
        std::lock_guard guard(session_.diagnosisLock());
        view = DiagnosisTable(session_.executedTests(), "\r\n");
    }
    std::vector<ui::RowColor> rows;
    rows.reserve(view.failingRows.size());
    for (std::size_t row : view.failingRows) rows.push_back({row, ui::kRed});
    setRichText(diagwin::Text, std::move(view.text), std::move(rows));
}

namespace {

// Columns on a fixed-pitch face: a character outside ASCII (and the half-width katakana)
// takes two cells.
std::size_t cellsOf(const std::string& text) {
    std::size_t cells = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the character's length; the text is taken to be valid UTF-8.
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Stays 0 for two- and four-byte characters and for a three-byte one cut off at the end,
        // which then count as two cells. Half-width ﾃ (EF BE 83) decodes to 0xFF83 and counts as
        // one.
        uint32_t code = 0;
        if (bytes == 3 && i + 2 < text.size())
            code = ((lead & 0x0Fu) << 12) |
                   ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        cells += bytes == 1 || (code >= 0xFF61 && code <= 0xFF9F) ? 1 : 2;
        i += bytes;
    }
    return cells;
}

// Text already wider than the column is returned whole; the comparison also keeps the unsigned
// subtraction from wrapping.
std::string padded(const std::string& text, std::size_t cells) {
    const std::size_t have = cellsOf(text);
    return text + std::string(cells > have ? cells - have : 0, ' ');
}

// A single limit leaves its other side of ".." blank; with neither, the cell is empty.
std::string limitsText(const Measurement& m) {
    if (!m.low && !m.high) return {};
    return (m.low ? measurementValueText(*m.low) : std::string()) + ".." +
           (m.high ? measurementValueText(*m.high) : std::string());
}

const char* statusText(MeasurementStatus s) {
    switch (s) {
        case MeasurementStatus::Passed:
            return "正常";
        case MeasurementStatus::Failed:
            return "異常";
        case MeasurementStatus::None:
            break;
    }
    return "-";
}

std::string hexCode(int32_t result) {
    char text[16];
    // The cast shows a negative result as its 32-bit pattern: -1 becomes 0xFFFFFFFF. Ten
    // characters and the terminator fit in the buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(result));
    return text;
}

// Why a test that failed left no diagnosis: what its outcome says, then the last line it wrote.
std::vector<std::string> whyNoDiagnosis(const ExecutedTest& t) {
    std::vector<std::string> lines;
    switch (t.outcome) {
        case TestOutcome::Cancelled:
            lines.push_back("診断なし: 試験はキャンセルされました");
            break;
        case TestOutcome::Failed:
            // One measurement outside its limits is enough for the first text. DiagnosisTable
            // picks its red rows by the same failed(), so text and colour agree.
            if (std::any_of(t.measurements.begin(), t.measurements.end(),
                            [](const Measurement& m) { return m.failed(); }))
                lines.push_back("診断なし: 限度を外れた測定値は下の表の赤い行です");
            else
                lines.push_back("診断なし: この試験のデータは原因を示しません");
            break;
        default:
            lines.push_back("診断なし: 試験は測定を終えられませんでした (結果 " +
                            hexCode(t.result) +
                            (t.result == RESULT_TIMEOUT ? " タイムアウト)" : ")"));
            break;
    }
    // Added whatever the outcome, as long as the test wrote something.
    if (!t.lastLogLine.empty()) lines.push_back("試験の最後の表示: " + t.lastLogLine);
    return lines;
}

// The tests in the order the window and --diagnose show them: those that failed first, each
// group in the order they ran.
std::vector<const ExecutedTest*> failedFirst(const std::vector<ExecutedTest>& tests) {
    // The pointers refer into the caller's vector, which must not change while they are used. Two
    // passes keep the run order within each group: results 0, 5, 0, 7 give the second, fourth,
    // first and third test.
    std::vector<const ExecutedTest*> order;
    order.reserve(tests.size());
    for (const auto& t : tests)
        if (t.result != 0) order.push_back(&t);
    for (const auto& t : tests)
        if (t.result == 0) order.push_back(&t);
    return order;
}

// A test's heading and what its diagnosis found (or why a failed one has none).
void appendDiagnosis(std::string& out, const ExecutedTest& t, const std::string& lineEnd) {
    out += "診断 " + t.name + " (" + std::to_string(t.pass) + "回目)" +
           (t.result != 0 ? " = 異常" : "") + lineEnd;
    const auto lines =
        t.diagnosis.empty() ? whyNoDiagnosis(t) : diagnosis::describeDiagnosis(t.diagnosis);
    for (const auto& line : lines) out += "  " + line + lineEnd;
}

constexpr const char* kNoTests = "診断できる試験はありません。";

}  // namespace

std::string DiagnosisText(const std::vector<ExecutedTest>& tests, const std::string& lineEnd) {
    std::string out;
    // A passed test without a diagnosis is left out here, so a run of nothing else yields the
    // kNoTests line; DiagnosisTable gives that line only for an empty list.
    for (const ExecutedTest* t : failedFirst(tests))
        if (t->result != 0 || !t->diagnosis.empty()) appendDiagnosis(out, *t, lineEnd);
    if (out.empty()) out = kNoTests + lineEnd;
    return out;
}

DiagnosisView DiagnosisTable(const std::vector<ExecutedTest>& tests, const std::string& lineEnd) {
    DiagnosisView view;
    if (tests.empty()) {
        view.text = kNoTests + lineEnd;
        return view;
    }
    // One set of column widths for every test's table, so that the tables line up.
    const std::string headings[5] = {"名前", "値", "単位", "限度", "判定"};
    // The fifth column, the status, ends the line and needs no padding.
    std::size_t widths[4];
    // Starting from the headings keeps a column at least as wide as its title: 名前 takes four
    // cells.
    for (int c = 0; c < 4; ++c) widths[c] = cellsOf(headings[c]);
    for (const auto& t : tests)
        for (const auto& m : t.measurements) {
            widths[0] = std::max(widths[0], cellsOf(m.name));
            widths[1] = std::max(widths[1], cellsOf(measurementValueText(m.value)));
            widths[2] = std::max(widths[2], cellsOf(m.unit));
            widths[3] = std::max(widths[3], cellsOf(limitsText(m)));
        }
    auto row = [&](const std::string(&cells)[5]) {
        std::string line = "    ";
        for (int c = 0; c < 4; ++c) line += padded(cells[c], widths[c]) + "  ";
        return line + cells[4] + lineEnd;
    };
    // Number of lines in the text so far, which is also the index of the next line.
    std::size_t rows = 0;
    // For text of exactly one line, since it counts one row whatever it is given.
    auto add = [&](const std::string& text) {
        view.text += text;
        ++rows;
    };
    for (const ExecutedTest* t : failedFirst(tests)) {
        std::string block;
        appendDiagnosis(block, *t, lineEnd);
        // A diagnosis may take several lines, so they are counted by '\n', which works for "\r\n"
        // as well; a lineEnd without '\n' would leave the count behind.
        for (std::size_t at = 0; (at = block.find('\n', at)) != std::string::npos; ++at) ++rows;
        view.text += block;
        if (t->measurements.empty()) continue;
        add(row(headings));
        for (const auto& m : t->measurements) {
            if (m.failed()) view.failingRows.push_back(rows);
            add(row({m.name, measurementValueText(m.value), m.unit, limitsText(m),
                     statusText(m.status)}));
        }
    }
    return view;
}
