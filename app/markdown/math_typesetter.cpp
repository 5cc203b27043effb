/*
 * Hands out ids for formulas and keeps their results. request() enters a formula as pending and
 * passes it to the engine; the engine's signals end in finish(), which stores the outcome and
 * emits finished. An entry leaves the pending state once and is not removed, so an id stays valid
 * as an index into entries_. The mutex guards entries_ alone: ids_, engine_ and unavailable_ are
 * used without it, so requests must stay on one thread.
 */
#include "markdown/math_typesetter.h"

#include <algorithm>

#include <QCoreApplication>
#include <QRegularExpression>

#include "markdown/mathjax_engine.h"

namespace dorvane {

MathTypesetter::MathTypesetter(EngineFactory factory, QObject* parent) : QObject(parent), factory_(std::move(factory)) {}

MathTypesetter::~MathTypesetter() = default;

namespace {
MathTypesetter* sharedOverride = nullptr;
MathTypesetter* sharedInstance = nullptr;
}

// Takes no ownership; null brings back the built-in instance. MathFormulaItem connects to shared()
// when constructed, so an override set later does not reach existing items.
void MathTypesetter::setShared(MathTypesetter* typesetter) { sharedOverride = typesetter; }

MathTypesetter& MathTypesetter::shared() {
  if (sharedOverride != nullptr) return *sharedOverride;
  static auto* typesetter = [] {
    sharedInstance = new MathTypesetter([] { return std::make_unique<MathJaxEngine>(); });
    // Post routines run newest first, so the page goes before the web engine's own clean-up.
    qAddPostRoutine([] { sharedInstance->shutDown(); });
    return sharedInstance;
  }();
  return *typesetter;
}

void MathTypesetter::shutDown() {
  // Disconnected first, so that nothing the engine emits while being destroyed comes back here.
  // onUnavailable() then settles what is pending and keeps later requests from starting a new
  // engine.
  if (engine_) disconnect(engine_.get(), nullptr, this, nullptr);
  engine_.reset();
  onUnavailable();
}

namespace {
// The prefix keeps the two modes apart: x is entered as D:x for display and I:x for inline.
QString mathKey(const QString& tex, bool display) { return (display ? QStringLiteral("D:") : QStringLiteral("I:")) + tex; }
}  // namespace

void MathTypesetter::prepare() { startEngine(); }

void MathTypesetter::startEngine() {
  if (unavailable_ || engine_) return;
  engine_ = factory_();
  // Connected before start(), which may report the engine unavailable before it returns.
  connect(engine_.get(), &MathEngine::formulaTypeset, this, &MathTypesetter::onTypeset);
  connect(engine_.get(), &MathEngine::rejected, this, [this](int rejected) { finish(rejected, State::Rejected); });
  connect(engine_.get(), &MathEngine::unavailable, this, &MathTypesetter::onUnavailable);
  engine_->start();
}

// Gives -1 for a formula not yet requested, and neither enters it nor starts the engine.
int MathTypesetter::find(const QString& tex, bool display) const { return ids_.value(mathKey(tex, display), -1); }

int MathTypesetter::request(const QString& tex, bool display) {
  const QString key = mathKey(tex, display);
  if (auto it = ids_.constFind(key); it != ids_.constEnd()) {
    if (engine_ && state(*it) == State::Pending) engine_->hurry(*it);
    return *it;
  }
  // The engine starts before the formula is entered: an engine that cannot start says so at once, and the formula
  // is then entered as unavailable without a `finished` signal, since a request may come from a view reading its
  // text, which must not be told of a change while it reads.
  startEngine();
  int id = 0;
  {
    std::lock_guard lock(mutex_);
    id = static_cast<int>(entries_.size());
    entries_.push_back({unavailable_ ? State::Unavailable : State::Pending, {}});
  }
  ids_.insert(key, id);
  // The entry has to exist by now, since finish() drops a result whose id it cannot find.
  if (!unavailable_) engine_->typeset(id, tex, display);
  return id;
}

MathTypesetter::State MathTypesetter::state(int id) const {
  std::lock_guard lock(mutex_);
  return id >= 0 && id < static_cast<int>(entries_.size()) ? entries_[static_cast<size_t>(id)].state
                                                           : State::Unavailable;
}

// Returns a copy made under the lock, because a later request() may grow the vector and move its
// entries.
TypesetFormula MathTypesetter::formula(int id) const {
  std::lock_guard lock(mutex_);
  if (id < 0 || id >= static_cast<int>(entries_.size())) return {};
  return entries_[static_cast<size_t>(id)].formula;
}

void MathTypesetter::onTypeset(int id, const QByteArray& svg) {
  TypesetFormula formula = readMathJaxSvg(svg);
  // Output whose size cannot be read counts as rejected, although the engine delivered it.
  if (formula.svg.isEmpty()) {
    finish(id, State::Rejected);
  } else {
    finish(id, State::Typeset, std::move(formula));
  }
}

void MathTypesetter::finish(int id, State state, TypesetFormula formula) {
  {
    std::lock_guard lock(mutex_);
    if (id < 0 || id >= static_cast<int>(entries_.size())) return;
    Entry& entry = entries_[static_cast<size_t>(id)];
    // The first result stands; a later one for the same id is dropped without a signal.
    if (entry.state != State::Pending) return;
    entry = {state, std::move(formula)};
  }
  // Emitted with the lock released: slots such as MathFormulaItem::onFinished call state() and
  // formula(), which lock it again.
  emit finished(id);
}

void MathTypesetter::onUnavailable() {
  // Set before the signals go out, so that a slot requesting a new formula gets an unavailable
  // entry. The ids are gathered first because finish() takes the lock itself.
  unavailable_ = true;
  std::vector<int> waiting;
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].state == State::Pending) waiting.push_back(static_cast<int>(i));
    }
  }
  for (int id : waiting) finish(id, State::Unavailable);
}

// The viewBox counts 1000 units to the em: 0 -750 2000 1000 is 2 em wide and 1 em high. Depth
// comes from the ratio of two ex values, so the size of an ex cancels out: a vertical-align of
// -0.5ex with a height of 2ex gives 0.25 em. If either is missing, the depth keeps its default. An
// empty svg in the result means failure.
TypesetFormula readMathJaxSvg(const QByteArray& svg) {
  static const QRegularExpression viewBox(QStringLiteral(R"re(viewBox="\s*([-\d.]+)[\s,]+([-\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*")re"));
  static const QRegularExpression height(QStringLiteral(R"re(\bheight="([\d.]+)ex")re"));
  static const QRegularExpression valign(QStringLiteral(R"re(vertical-align:\s*(-?[\d.]+)ex)re"));
  const QString text = QString::fromUtf8(svg);
  if (!text.startsWith(QStringLiteral("<svg"))) return {};
  const auto box = viewBox.match(text);
  if (!box.hasMatch()) return {};
  TypesetFormula out;
  out.widthEm = box.captured(3).toDouble() / 1000.0;
  out.heightEm = box.captured(4).toDouble() / 1000.0;
  if (out.widthEm <= 0 || out.heightEm <= 0) return {};
  const auto h = height.match(text);
  const auto v = valign.match(text);
  if (h.hasMatch() && v.hasMatch() && h.captured(1).toDouble() > 0) {
    out.depthEm = std::max(0.0, -v.captured(1).toDouble()) / h.captured(1).toDouble() * out.heightEm;
  }
  out.svg = svg;
  if (!text.contains(QStringLiteral("xmlns=\"http://www.w3.org/2000/svg\""))) {
    // Replaces the four characters of the opening tag checked above, adding the namespace that a
    // standalone SVG document needs.
    out.svg.replace(0, 4, QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  }
  return out;
}

}  // namespace dorvane
