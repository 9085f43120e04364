#include "ui/off_interface_thread.h"

#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// How long a closed window still waits for work it asked to stop, ms: enough for a socket wait
// to notice, short enough that closing never seems to hang.
constexpr int kStopGraceMs = 1000;

// Shared with the working thread: once the waiting side has given up, the work's end is nobody's
// business and nothing is posted to a loop that may be gone.
struct TWorkState {
  std::mutex mutex;
  bool waited = true;
  bool done = false;
};

// Turns the owner's close into a stop request and a bounded wait.
class TCloseWatch : public QObject {
public:
  TCloseWatch(QWidget* owner, QEventLoop& loop, std::function<void()> stop)
      : owner_(owner), loop_(loop), stop_(std::move(stop)) {
    owner_->installEventFilter(this);
    connect(owner, &QObject::destroyed, this, [this] { Stop(0); });
  }
  ~TCloseWatch() override {
    if (owner_) owner_->removeEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) Stop(stop_ ? kStopGraceMs : 0);
    return false;
  }

private:
  void Stop(int graceMs) {
    if (stop_) stop_();
    QTimer::singleShot(graceMs, &loop_, &QEventLoop::quit);
  }

  QPointer<QWidget> owner_;
  QEventLoop& loop_;
  std::function<void()> stop_;
};

}  // namespace

bool RunOffInterfaceThread(QWidget* owner, std::function<void()> work, std::function<void()> stop) {
  QEventLoop loop;
  auto state = std::make_shared<TWorkState>();
  auto run = [state, work = std::move(work), target = &loop] {
    work();
    std::lock_guard<std::mutex> guard(state->mutex);
    state->done = true;
    if (state->waited) QMetaObject::invokeMethod(target, &QEventLoop::quit, Qt::QueuedConnection);
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();
  }
  {
    TCloseWatch watch(owner, loop, std::move(stop));
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!state->done) {
      lock.unlock();
      loop.exec();
    }
  }
  std::lock_guard<std::mutex> guard(state->mutex);
  state->waited = false;
  return state->done;
}
