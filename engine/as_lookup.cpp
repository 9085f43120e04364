/*
 * Resolves each asked address to its AS with TXT queries on a fixed pool of worker threads. Ask
 * records an address once and queues it. Each worker takes addresses in order, runs LookUp with
 * its own resolver and hands the result to the owner's thread through delivery_.Send. LookUp picks
 * the most specific origin, then AsName asks for that AS's name once, and other workers wanting
 * the same number wait on nameKnown_. Stop wakes both waits and fires the shared cancel signal so
 * queries in flight end.
 */
#include "engine/as_lookup.h"

#include <algorithm>

#include "net/cancel_signal.h"
#include "net/dns_resolver.h"

namespace {

// Enough for the lookups of a route's hops to overlap; each thread holds one UDP socket.
constexpr int kWorkers = 4;

// The TXT strings of every TXT record of the last answer, each record's strings joined (a long
// answer may be split over several strings). Throws EIdDnsResolverError for a malformed record.
std::vector<std::string> TextAnswers(const TIdDNSResolver& resolver) {
  std::vector<std::string> answers;
  for (int i = 0; i < resolver.QueryResult.Count(); ++i) {
    const TResultRecord& record = resolver.QueryResult[i];
    // Type code 16 is TXT; any other record in the answer is skipped.
    if (record.TypeCode != 16) continue;
    std::string joined;
    for (const std::string& text : StrictTextStrings(record)) joined += text;
    answers.push_back(std::move(joined));
  }
  return answers;
}

void AskText(TIdDNSResolver& resolver, const std::string& name) {
  // Checked here so an empty server gives every lookup the same Problem text without a query being
  // tried.
  if (resolver.Host.empty()) throw EIdDnsResolverError("No DNS server configured");
  resolver.Resolve(name);
}

}  // namespace

std::string TAsInfo::NumberText() const {
  std::string text;
  // Example: Numbers {64500, 64501} gives "64500 64501"; the separator is only added once text is
  // non-empty.
  for (uint32_t number : Numbers) text += (text.empty() ? "" : " ") + std::to_string(number);
  return text;
}

std::string TAsInfo::ColumnText() const {
  if (!Found()) return "AS???";
  std::string text;
  // Example: {64501, 64502} gives "AS64501/64502", then a space and the short name when there is
  // one.
  for (uint32_t number : Numbers) text += (text.empty() ? "AS" : "/") + std::to_string(number);
  const std::string name = ShortName();
  return name.empty() ? text : text + ' ' + name;
}

TAsLookup::TAsLookup(const TAsLookupSettings& settings, std::shared_ptr<TEventHandoff> handoff,
                     std::function<void(const TAsInfo&)> found)
    : settings_(settings),
      found_(std::move(found)),
      delivery_(std::move(handoff)),
      cancel_(std::make_shared<CancelSignal>()) {
  // A destructor does not run for a failed constructor, so threads already started must be stopped
  // and joined here before rethrowing.
  try {
    for (int i = 0; i < kWorkers; ++i) threads_.emplace_back([this] { WorkLoop(); });
  } catch (...) {
    Stop();
    delivery_.Shut();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

TAsLookup::~TAsLookup() {
  // Stop first so workers leave their waits and queries, Shut so nothing already posted runs, then
  // join, because every thread uses this object.
  Stop();
  delivery_.Shut();
  for (std::thread& thread : threads_) thread.join();
}

void TAsLookup::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped_ = true;
  }
  wanted_.notify_all();
  nameKnown_.notify_all();
  cancel_->Fire();
}

void TAsLookup::Ask(const std::string& address) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // asked_ is never cleared, so each address gets at most one lookup for the object's life.
    if (stopped_ || std::find(asked_.begin(), asked_.end(), address) != asked_.end()) return;
    asked_.push_back(address);
    queue_.push_back(address);
  }
  wanted_.notify_one();
}

void TAsLookup::WorkLoop() {
  TIdDNSResolver resolver;
  resolver.ReceiveTimeout = settings_.TimeoutMs;
  resolver.QueryRecords = TQueryType{TQueryRecordTypes::qtTXT};
  resolver.Host = settings_.DnsServer;
  resolver.Port = settings_.DnsPort;
  resolver.SetCancelSignal(cancel_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Once stopped_ is set the worker returns even with addresses still queued.
    wanted_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
    if (stopped_) return;
    const std::string address = queue_.front();
    queue_.pop_front();
    // Unlocked during the query so Ask and the other workers are not held up by a slow answer.
    lock.unlock();
    TAsInfo info = LookUp(resolver, address);
    // A result finished after Stop is dropped rather than delivered.
    if (cancel_->Fired()) return;
    delivery_.Send([this, info = std::move(info)] { found_(info); });
    lock.lock();
  }
}

TAsInfo TAsLookup::LookUp(TIdDNSResolver& resolver, const std::string& address) {
  TAsInfo info;
  info.Address = address;
  const std::string name = OriginQueryNameOf(address, settings_.Zones);
  if (name.empty()) {
    info.Problem = "not an address";
    return info;
  }
  std::vector<TAsOrigin> origins;
  bool malformed = false;
  try {
    AskText(resolver, name);
    for (const std::string& answer : TextAnswers(resolver)) {
      // A string that fails to parse only decides the Problem text when no origin parses at all.
      if (auto origin = ParseOriginAnswer(answer))
        origins.push_back(std::move(*origin));
      else
        malformed = true;
    }
  } catch (const EIdDnsResolverError& error) {
    // An unknown name is the service's way of saying it has nothing for the address.
    info.Problem = std::string(error.what()) == "DNS Server Reports Query Name Error" ? "no answer" : error.what();
    return info;
  } catch (const std::exception& error) {
    info.Problem = error.what();
    return info;
  }
  const auto best = MostSpecificOrigin(origins);
  if (!best) {
    info.Problem = malformed ? "malformed answer" : "no answer";
    return info;
  }
  info.Numbers = best->Numbers;
  info.Prefix = best->Prefix;
  // Only the first origin's name is asked; with several origins the others stay unnamed.
  info.Name = AsName(resolver, best->Numbers.front());
  return info;
}

std::string TAsLookup::AsName(TIdDNSResolver& resolver, uint32_t asn) {
  {
    // Addresses of one AS often come together: one worker asks for its name, the others wait.
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits only while another worker is asking for this asn and no name is cached yet.
    nameKnown_.wait(lock, [&] { return stopped_ || namesAsked_.count(asn) == 0 || names_.count(asn) != 0; });
    // A cached empty name also counts as known, so an AS without a name is not asked again.
    if (auto known = names_.find(asn); known != names_.end()) return known->second;
    if (stopped_) return {};
    // Marks the asn as in flight so other workers wait above instead of sending the same query.
    namesAsked_.insert(asn);
  }
  std::string name;
  bool settled = true;
  try {
    AskText(resolver, AsNameQueryName(asn, settings_.Zones));
    for (const std::string& answer : TextAnswers(resolver)) {
      const auto parsed = ParseAsNameAnswer(answer);
      if (parsed && parsed->Number == asn) {
        name = parsed->Name;
        break;
      }
    }
  } catch (const EIdDnsResolverError& error) {
    // A lost answer may come next time; a name the service does not hold will not.
    settled = std::string(error.what()) == "DNS Server Reports Query Name Error" ||
              std::string(error.what()) == "Malformed TXT record";
  } catch (const std::exception&) {
    // Any other failure leaves the name unsettled, so a later address of this AS asks again.
    settled = false;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Cleared and notified even when unsettled, so one woken worker finds the asn neither asked
    // nor cached and asks itself.
    namesAsked_.erase(asn);
    if (settled) names_.emplace(asn, name);
  }
  nameKnown_.notify_all();
  return name;
}
