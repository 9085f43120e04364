/*
 * Runs one whois query on the client's connection and reads its answer under two extra limits: a
 * byte count, and a total time counted from the sent query line. Query connects, writes the line
 * and calls ReadAnswer. ReadAnswer loops over ReadChunkWithin and moves each chunk into the answer
 * until the server closes. Any failure after connecting disconnects first and then rethrows.
 */
#include "net/whois.h"

#include <algorithm>
#include <chrono>

#include "net/tcp_exceptions.h"

EIdWhoisAnswerTooLarge::EIdWhoisAnswerTooLarge(std::size_t limit)
    : EIdException("Whois answer too large: the server sent more than " + std::to_string(limit) +
                   " bytes; the first " + std::to_string(limit) + " are kept.") {}

namespace {

std::string DurationText(int ms) {
  // Whole seconds print as seconds and anything else in ms: 300000 gives "300 s", 1500 gives "1500
  // ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

EIdWhoisAnswerTooSlow::EIdWhoisAnswerTooSlow(int limitMs)
    : EIdException("Whois answer too slow: the server was still sending after " + DurationText(limitMs) +
                   "; the part received is kept.") {}

TIdWhois::TIdWhois() {
  Host = kWhoisDefaultHost;
  Port = kWhoisPort;
}

void TIdWhois::Query(const std::string& text, std::string& answer) {
  // Cleared before Connect, so a failed connect leaves no earlier answer in the caller's string.
  answer.clear();
  Connect();
  try {
    WriteLine(text);
    ReadAnswer(answer);
  } catch (...) {
    // Disconnect raises nothing, so the failure rethrown is the original one.
    Disconnect();
    throw;
  }
  Disconnect();
}

std::string TIdWhois::Query(const std::string& text) {
  std::string answer;
  Query(text, answer);
  return answer;
}

void TIdWhois::ReadAnswer(std::string& answer) {
  using Clock = std::chrono::steady_clock;
  // The deadline starts after the query line has been written; with AnswerTimeLimit 0 it is never
  // consulted.
  const auto deadline = Clock::now() + std::chrono::milliseconds(AnswerTimeLimit);
  answer.clear();
  TUserInterfaceTurns turns;
  while (Connected()) {
    // Each wait is the read time-out, cut short where the time limit comes first.
    int wait = ReadTimeout == 0 ? TIdStack::kNoTimeLimit : ReadTimeout;
    bool timeLimitFirst = false;
    if (AnswerTimeLimit > 0) {
      // Rounded up, so a fraction of a millisecond left still waits 1 ms instead of counting as
      // spent.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) throw EIdWhoisAnswerTooSlow(AnswerTimeLimit);
      // Example: with ReadTimeout 30000 and 12000 ms left, the wait is 12000, and an empty wait
      // then reports the time limit, not a read time-out.
      if (wait == TIdStack::kNoTimeLimit || left < wait) {
        wait = static_cast<int>(left);
        timeLimitFirst = true;
      }
    }
    if (!ReadChunkWithin(wait)) {
      if (timeLimitFirst) throw EIdWhoisAnswerTooSlow(AnswerTimeLimit);
      throw EIdReadTimeout();
    }
    // The answer never exceeds MaxAnswerSize, so the subtraction cannot wrap. Example: limit 100,
    // answer 90, chunk 30: the chunk is cut to 10, the answer ends at exactly 100 bytes, then the
    // query fails.
    if (answer.size() + InputBuffer.size() > MaxAnswerSize) {
      InputBuffer.resize(MaxAnswerSize - answer.size());
      TakeInputBuffer(answer);
      throw EIdWhoisAnswerTooLarge(MaxAnswerSize);
    }
    TakeInputBuffer(answer);
    turns.GiveWhenDue();
  }
}
