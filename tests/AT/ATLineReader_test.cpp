// Reading what a modem sends, apart from talking to it: the line reader's framing rules and the
// final-result table, each as a table of byte sequences and what they must give.
#include "AT/QRV_Framework_ATFinalResult.h"
#include "AT/QRV_Framework_LineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Makes carriage returns and line feeds visible as escapes, so a line that kept a bare line feed
// can be written in the expected lists as "a\\nb" and a failure message shows where the byte sits.
std::string show(const QByteArray& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Everything the reader answers for the chunks, fed one after the other; "<P>" stands for the prompt and
// "|" marks a call that answered nothing.
std::vector<std::string> readAll(const std::vector<QByteArray>& chunks,
                                 const QByteArray& prompt = QByteArray()) {
    // One reader serves all chunks, because a partial line or a swallowed empty line has to carry
    // over from one chunk to the next.
    QRV_Framework_LineReader reader;
    std::vector<std::string> out;
    for (const QByteArray& chunk : chunks) {
        reader.append(chunk);
        for (;;) {
            // An empty prompt goes in as null, since any buffer starts with an empty byte array
            // and would seem to match it.
            const auto result = reader.readLine(prompt.isEmpty() ? nullptr : &prompt);
            if (!result) {
                out.push_back("|");
                break;
            }
            // A prompt and an empty line both count as an answer and keep the loop going; only a
            // result that tests false ends it. The reader must therefore consume bytes with each
            // answer.
            out.push_back(result.isPrompt() ? "<P>" : show(result.text));
        }
    }
    return out;
}

// A line ends at the carriage return, and the line feed behind it is skipped by the next read. For
// "\r\n\r\n\r\nOK\r\n" the first return is an empty line and is swallowed, the second is answered
// as "", and the third is swallowed again because that answer starts the count afresh; then comes
// OK.
TEST(LineReader, FramesRepliesAsTheModemSendsThem) {
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::vector<std::string> expected;
    } cases[] = {
        {"reply in pieces", {"\r\nO", "K\r\n"}, {"|", "OK", "|"}},
        {"echo, information line and OK",
         {"AT+CGMI\r\r\nSimulated Modems\r\n\r\nOK\r\n"},
         {"AT+CGMI", "Simulated Modems", "OK", "|"}},
        {"line feed of the previous line end arrives late",
         {"\r\nOK\r", "\n\r\nOK\r\n"},
         {"OK", "|", "OK", "|"}},
        {"a single CR is the first empty line and is swallowed", {"\r"}, {"|"}},
        {"a second empty line in a row is answered", {"\r", "\r"}, {"|", "", "|"}},
        {"two empty lines in a row give one", {"\r\n\r\n\r\nOK\r\n"}, {"", "OK", "|"}},
        {"text without CR waits", {"+CSQ: 2", "0,99\r\n"}, {"|", "+CSQ: 20,99", "|"}},
        {"bare LF inside a line stays", {"a\nb\r"}, {"a\\nb", "|"}},
        {"only one leading LF is skipped", {"\n\nX\r"}, {"\\nX", "|"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readAll(c.chunks), c.expected) << c.name;
    }
}

// The prompt has no line end, so it is matched against the start of the buffer once one leading
// line feed is skipped. In "\n>" a byte is still lacking and the call answers nothing; the space
// in the next chunk completes it. In "x> \r" the same two bytes are plain text.
TEST(LineReader, RecognisesThePromptOnlyAtTheStartOfTheBuffer) {
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::vector<std::string> expected;
    } cases[] = {
        {"prompt after the echo's framing", {"AT+CMGS=23\r\r\n> "}, {"AT+CMGS=23", "<P>", "|"}},
        {"line feed then prompt", {"\n> "}, {"<P>", "|"}},
        {"one byte short after the skipped line feed", {"\n>", " "}, {"|", "<P>", "|"}},
        {"never after unread lines", {"+CMTI: \"SM\",1\r\n> "}, {"+CMTI: \"SM\",1", "<P>", "|"}},
        {"not inside a line", {"x> \r"}, {"x> ", "|"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readAll(c.chunks, "> "), c.expected) << c.name;
    }

    // A buffer with unread lines before a prompt: the first call gives the line, not the prompt.
    QRV_Framework_LineReader reader;
    const QByteArray prompt = "> ";
    reader.append(QByteArray("\r\n+CMTI: \"SM\",1\r\n> "));
    const auto first = reader.readLine(&prompt);
    EXPECT_FALSE(first.isPrompt());
    EXPECT_EQ(first.text, QByteArray("+CMTI: \"SM\",1"));
    EXPECT_TRUE(reader.readLine(&prompt).isPrompt());
}

TEST(LineReader, KeepsUnreadBytesForTakeAllAndDropsTheOldestOnOverflow) {
    QRV_Framework_LineReader reader;
    reader.append(QByteArray("OK\r\nPARTIAL"));
    ASSERT_TRUE(reader.readLine());
    // Reading OK removed the bytes up to its carriage return only, so the line feed is still
    // buffered and comes out raw.
    EXPECT_EQ(reader.takeAll(), QByteArray("\nPARTIAL"));
    EXPECT_TRUE(reader.isEmpty());

    reader.append(QByteArray("0123456789"));
    // The argument is the number of newest bytes to keep, not the number to drop: 4 of these ten
    // leaves "6789".
    reader.dropOldest(4);
    EXPECT_EQ(reader.takeAll(), QByteArray("6789"));
}

// The echo of text typed at a prompt has no line end: it is dropped, complete lines before it stay, and
// what comes next is framed as if it had never been there.
TEST(LineReader, DropsALineTheModemNeverEndedAndKeepsCompleteOnes) {
    // The drop removes what follows the last carriage return. In "\r\n+CMTI: \"SM\",3\r\n0011"
    // that is the line feed and four digits, hence 5, and the +CMTI line can still be read.
    struct Case {
        const char* what;
        QByteArray before;              // received before the drop, after any lines read
        qsizetype readFirst;            // lines read before the drop
        qsizetype dropped;              // bytes the drop answers
        std::vector<std::string> after; // lines read after the drop and "\r\nOK\r\n"
    } const cases[] = {
        {"nothing buffered", "", 0, 0, {"OK"}},
        {"only the unended echo", "0011000B9141F5", 0, 14, {"OK"}},
        {"an unended echo searched already", "0011000B9141F5", 1, 14, {"OK"}},
        {"complete lines stay before it", "\r\n+CMTI: \"SM\",3\r\n0011", 0, 5, {"+CMTI: \"SM\",3", "OK"}},
        {"a line feed after the last return goes with it", "\r\nOK\r\n", 1, 1, {"OK"}},
        {"everything ended", "AT\r", 0, 0, {"AT", "OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRV_Framework_LineReader reader;
        reader.append(c.before);
        // In the case that was searched already, this call finds no line and only moves the search
        // forward over the 14 bytes. Were that position kept after the drop, the six bytes
        // appended next would lie before it and OK would be missed.
        for (qsizetype i = 0; i < c.readFirst; ++i)
            reader.readLine();
        EXPECT_EQ(reader.dropIncompleteLine(), c.dropped);
        reader.append(QByteArray("\r\nOK\r\n"));
        std::vector<std::string> lines;
        while (auto line = reader.readLine())
            lines.push_back(show(line.text));
        EXPECT_EQ(lines, c.after);
    }
}

TEST(LineReader, ReadsManyLinesOfOneLargeBufferInOrder) {
    QRV_Framework_LineReader reader;
    QByteArray all;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        all += "\r\n+LINE: " + QByteArray::number(i) + "\r\n";
    reader.append(all);
    int seen = 0;
    while (auto line = reader.readLine()) {
        ASSERT_EQ(line.text, "+LINE: " + QByteArray::number(seen));
        ++seen;
    }
    // The loop also ends if the reader stops early, so only this count shows that no lines were
    // lost at the end.
    EXPECT_EQ(seen, count);
}

// The reader remembers how far an unfinished line was searched; whatever the read size, the answers are
// those of the whole stream read at once.
TEST(LineReader, AnswersTheSameWhateverTheReadSize) {
    // Longer than the largest read size below, so the line stays unfinished over many appends: ten
    // reads at 4097 bytes, and 40000 at one byte.
    const QByteArray longLine(40000, 'x');
    const QByteArray stream = "AT+CMGL=4\r\r\n+CMGL: 1,1,,24\r\n" + longLine +
                              "\r\n\r\n\r\nOK\r\nAT+CMGS=23\r\r\n> " + "+CMTI: \"SM\",1\r\n" + longLine +
                              "y\r";
    const QByteArray prompt = "> ";
    const auto answers = [&](qsizetype chunk) {
        std::vector<QByteArray> pieces;
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            pieces.push_back(stream.mid(at, chunk));
        std::vector<std::string> out = readAll(pieces, prompt);
        // The number of calls that answered nothing grows with the number of pieces, so the marks
        // go before comparing. Answered empty lines are "" and stay.
        std::erase(out, std::string("|"));
        return out;
    };
    const std::vector<std::string> whole = answers(stream.size());
    // Stops the test here on a wrong count, as the indexes below reach up to 8.
    ASSERT_EQ(whole.size(), 9u);
    EXPECT_EQ(whole[2], std::string(longLine.constData(), size_t(longLine.size())));
    EXPECT_EQ(whole[3], ""); // the second of two empty lines
    EXPECT_EQ(whole[6], "<P>");
    EXPECT_EQ(whole[8].size(), size_t(longLine.size() + 1));
    // The small sizes split "\r\n" and the two-byte prompt across reads; a size of 1 splits every
    // pair.
    for (qsizetype chunk : {1, 2, 3, 7, 64, 1024, 4097})
        EXPECT_EQ(answers(chunk), whole) << "read size " << chunk;
}

TEST(LineReader, ForgetsHowFarItSearchedWhenBytesAreTakenOrDropped) {
    QRV_Framework_LineReader reader;
    reader.append(QByteArray("0123456789"));
    EXPECT_FALSE(reader.readLine());
    reader.dropOldest(3); // "789" stays, searched already
    // The return lands at index 3 of the shortened buffer, while the earlier search had reached
    // 10. It is found only if dropping bytes also corrects that position.
    reader.append(QByteArray("\r"));
    EXPECT_EQ(reader.readLine().text, QByteArray("789"));

    reader.append(QByteArray("partial"));
    EXPECT_FALSE(reader.readLine());
    EXPECT_EQ(reader.takeAll(), QByteArray("partial"));
    // Same for takeAll: seven bytes were searched, and these six would all be passed over if the
    // position had stayed.
    reader.append(QByteArray("\rnext\r"));
    EXPECT_EQ(reader.readLine().text, QByteArray("next")); // the empty line before it is swallowed
}

// Matching is exact and case-sensitive for whole-line results, so "OK " and "ok" are not final.
// Code 14 has to be decided before the general +CME ERROR rule, and by the whole number: 140
// shares its first digits but gives a plain Error.
TEST(FinalResultTable, DecidesInTableOrder) {
    using R = QRV_Framework_ATFinalResult;
    struct Case {
        QByteArray line;
        R expected;
    } cases[] = {
        {"OK", R::OK},
        {"OK ", R::NotFinal},
        {"ok", R::NotFinal},
        {"ERROR", R::Error},
        {"COMMAND NOT SUPPORT", R::Error},
        {"TOO MANY PARAMETERS", R::Error},
        {"+CMS ERROR: 500", R::Error},
        {"CMS ERROR: 321", R::Error},
        {"+CME ERROR: 14", R::SIMBusy},
        {"+CME ERROR: 140", R::Error},
        {"+CME ERROR: 10", R::Error},
        {"+CME ERROR: SIM busy", R::Error},
        {"+CME ERROR", R::Error},
        {"NO CARRIER", R::NotFinal},
        {"CONNECT 7200000", R::NotFinal},
        {"+CSQ: 20,99", R::NotFinal},
        {"", R::NotFinal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QRV_Framework_ATFinalResult_Classify(c.line), c.expected) << c.line.constData();
    }
}

TEST(FinalResultTable, ReadsCMECodesAndWholeNumbers) {
    // No value means there is no readable code, which keeps it apart from the real code 0. The
    // prefix must match up to its space, and only digits that fit an int may follow, so a sign, a
    // trailing letter or an overflow gives none.
    struct CME {
        QByteArray line;
        std::optional<int> code;
    } cme[] = {
        {"+CME ERROR: 10", 10},
        {"+CME ERROR: 0", 0},
        {"+CME ERROR: 1x", std::nullopt},
        {"+CME ERROR: ", std::nullopt},
        {"+CME ERROR: -3", std::nullopt},
        {"+CME ERROR:10", std::nullopt},
        {"+CME ERROR: 99999999999999999999", std::nullopt},
        {"+CMS ERROR: 10", std::nullopt},
    };
    for (const CME& c : cme)
        EXPECT_EQ(QRV_Framework_Modem_CMECode(c.line), c.code) << c.line.constData();

    // Here failure gives 0, which a caller cannot tell from a line that says 0. One sign is
    // allowed, the whole text must be a number, and a value one past the int limit gives 0 instead
    // of wrapping. The lowest int is written as a subtraction because 2147483648 does not fit an
    // int before the minus is applied.
    struct Int {
        QByteArray line;
        int value;
    } ints[] = {{"42", 42},
                {"-7", -7},
                {"+3", 3},
                {"", 0},
                {"-", 0},
                {"12a", 0},
                {" 1", 0},
                {"2147483647", 2147483647},
                {"-2147483648", -2147483647 - 1},
                {"2147483648", 0}};
    for (const Int& c : ints)
        EXPECT_EQ(QRV_Framework_IntFromData(c.line), c.value) << c.line.constData();
}

} // namespace
