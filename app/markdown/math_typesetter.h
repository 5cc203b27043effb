#pragma once

// Formulas typeset once each (keyed by TeX text and mode) and kept for the process. The first formula starts the
// engine (MathJax in a hidden web page, MathJaxEngine); until a formula is typeset, when the engine cannot start
// and when it rejects the TeX, views show the source instead. Read from the GUI thread and from the image
// provider's thread: results are guarded by a lock.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

namespace dorvane {

// A typeset formula: a standalone SVG (glyphs as paths, colour "currentColor") and its size in em of the text.
struct TypesetFormula {
  QByteArray svg;
  double widthEm = 0;
  double heightEm = 0;
  double depthEm = 0;  // below the baseline
};

// What typesets: started once, then given formulas; answers each with the SVG MathJax made, or a rejection.
class MathEngine : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual void start() = 0;
  virtual void typeset(int id, const QString& tex, bool display) = 0;
  // A formula given before and not answered yet is wanted again (drawn again): it goes before the others waiting.
  virtual void hurry(int /*id*/) {}

 signals:
  // svg: MathJax's own element (with its viewBox in thousandths of an em and its vertical-align in ex).
  void formulaTypeset(int id, const QByteArray& svg);
  void rejected(int id);
  void unavailable();
};

class MathTypesetter : public QObject {
  Q_OBJECT

 public:
  enum class State { Pending, Typeset, Rejected, Unavailable };
  using EngineFactory = std::function<std::unique_ptr<MathEngine>()>;

  explicit MathTypesetter(EngineFactory factory, QObject* parent = nullptr);
  ~MathTypesetter() override;

  // The process's typesetter (MathJax), made at the first call; a test may put its own in its place.
  static MathTypesetter& shared();
  static void setShared(MathTypesetter* typesetter);

  // The formula's id; the first request of a formula starts its typesetting (and the engine at the first), a later
  // one while it waits puts it before the formulas asked for earlier.
  int request(const QString& tex, bool display);
  // Starts the engine before any formula asks for it (MathJax's web page takes a good part of a second of the GUI
  // thread to start, which a reply's first formula would otherwise pay); once.
  void prepare();
  // The id of a formula asked for before; -1 for one never asked for (nothing starts).
  int find(const QString& tex, bool display) const;
  State state(int id) const;
  // Empty unless the state is Typeset.
  TypesetFormula formula(int id) const;

  // Ends the engine (the shared one's goes before the application object, while the web engine still runs);
  // formulas not typeset by then keep their source.
  void shutDown();

 signals:
  // The formula is typeset, rejected, or the engine could not start.
  void finished(int id);

 private:
  struct Entry {
    State state = State::Pending;
    TypesetFormula formula;
  };

  void startEngine();
  void onTypeset(int id, const QByteArray& svg);
  void finish(int id, State state, TypesetFormula formula = {});
  void onUnavailable();

  EngineFactory factory_;
  std::unique_ptr<MathEngine> engine_;
  bool unavailable_ = false;
  QHash<QString, int> ids_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// MathJax's SVG → a standalone one: the xmlns attribute added, its size read from the viewBox (thousandths of an
// em) and its depth from the vertical-align (ex, in proportion to the height in ex). Empty svg when unreadable.
TypesetFormula readMathJaxSvg(const QByteArray& svg);

}  // namespace dorvane
