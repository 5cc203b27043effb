#pragma once

// The question overlay's state: the questions of one pending ask-user-question call, shown a page at a time,
// with the chosen options and free texts per question, the 140 ms auto-advance of single-select questions, and
// the one answer text that goes back to the agent ("" when the user skips).
#include <functional>
#include <memory>

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include "conversation/ask_user_question_data.h"

namespace dorvane {

class Clock;

class QuestionOverlayState : public QObject {
  Q_OBJECT
  Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
  Q_PROPERTY(int questionCount READ questionCount CONSTANT)
  Q_PROPERTY(int answeredCount READ answeredCount NOTIFY changed)
  Q_PROPERTY(bool freeTextOpen READ freeTextOpen NOTIFY changed)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString hint READ hint NOTIFY changed)
  Q_PROPERTY(QStringList options READ options NOTIFY changed)
  Q_PROPERTY(bool multiSelect READ multiSelect NOTIFY changed)
  Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
  Q_PROPERTY(QString freeText READ freeText NOTIFY changed)
  Q_PROPERTY(bool currentAnswered READ currentAnswered NOTIFY changed)
  Q_PROPERTY(bool isLastPage READ isLastPage NOTIFY changed)

 public:
  static constexpr std::chrono::milliseconds kAutoAdvance{140};
  using SubmitAction = std::function<QCoro::Task<void>(QString)>;

  QuestionOverlayState(QVariant arguments, SubmitAction onSubmit, Clock& clock, QObject* parent = nullptr);

  const AskUserQuestionData& data() const { return data_; }
  int pageIndex() const { return page_; }
  int questionCount() const { return static_cast<int>(data_.questions.size()); }
  int answeredCount() const;
  bool freeTextOpen() const { return freeTextOpen_; }
  bool submitting() const { return submitting_; }
  bool isLastPage() const { return page_ == questionCount() - 1; }
  // The current page's.
  QString title() const;
  QString hint() const;
  QStringList options() const;
  bool multiSelect() const;
  QString placeholder() const;
  QString freeText() const { return freeTexts_.value(page_); }
  bool currentAnswered() const { return hasAnswer(page_); }
  Q_INVOKABLE bool isSelected(int optionIndex) const { return selections_.value(page_).contains(optionIndex); }

  bool hasAnswer(int question) const;
  Q_INVOKABLE void goTo(int index);
  Q_INVOKABLE void toggleOption(int optionIndex) { toggleOptionOf(page_, optionIndex); }
  void toggleOptionOf(int question, int optionIndex);
  Q_INVOKABLE void openFreeText();
  Q_INVOKABLE void closeFreeText();
  Q_INVOKABLE void setFreeText(const QString& text);
  QString buildSubmissionText() const;
  Q_INVOKABLE void skip();
  // The last page's "完成".
  Q_INVOKABLE void finish();

 signals:
  void changed();
  // The free-text field takes the keyboard focus (opened through "其他补充…", or a page without options shown),
  // or, when a page changes otherwise, whatever holds it gives it up.
  void freeTextFocusRequested(bool focused);

 private:
  QCoro::Task<void> submit(QString text);
  const AskUserQuestionItem* current() const;

  AskUserQuestionData data_;
  SubmitAction onSubmit_;
  Clock& clock_;
  QMap<int, QSet<int>> selections_;
  QMap<int, QString> freeTexts_;
  int page_ = 0;
  bool freeTextOpen_ = false;
  bool submitting_ = false;
};

}  // namespace dorvane
