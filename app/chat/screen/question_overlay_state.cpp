/*
 * Holds the answers to a paged set of questions, parsed once from a tool call's input, and sends
 * them as one text. Chosen options and free text are kept by question index, so paging back and
 * forth loses nothing. Changes to the page or the answers emit changed(), and paging or opening
 * the free text also says where the focus belongs. Finishing and skipping both run through one
 * submit coroutine, which lets a single submission run at a time.
 */
#include "chat/screen/question_overlay_state.h"

#include <algorithm>

#include <QPointer>

#include "common/clock.h"
#include "common/uncaught_errors.h"

namespace dorvane {

QuestionOverlayState::QuestionOverlayState(QVariant arguments, SubmitAction onSubmit, Clock& clock, QObject* parent)
    : QObject(parent), data_(AskUserQuestionData::fromToolInput(arguments)), onSubmit_(std::move(onSubmit)),
      clock_(clock) {}

int QuestionOverlayState::answeredCount() const {
  int count = 0;
  for (int i = 0; i < questionCount(); ++i) count += hasAnswer(i) ? 1 : 0;
  return count;
}

const AskUserQuestionItem* QuestionOverlayState::current() const {
  if (page_ < 0 || page_ >= questionCount()) return nullptr;
  return &data_.questions.at(page_);
}

QString QuestionOverlayState::title() const {
  const AskUserQuestionItem* item = current();
  if (!item) return {};
  const QString header = item->header.value_or(QString());
  return header.isEmpty() ? item->question : header + QStringLiteral(" · ") + item->question;
}

QString QuestionOverlayState::hint() const {
  const AskUserQuestionItem* item = current();
  if (!item || item->options.isEmpty()) return {};
  if (!item->multiSelect) return QStringLiteral("请选择一项");
  return QStringLiteral("可多选 · 已选 %1 项").arg(selections_.value(page_).size());
}

QStringList QuestionOverlayState::options() const { return current() ? current()->options : QStringList(); }
bool QuestionOverlayState::multiSelect() const { return current() && current()->multiSelect; }

QString QuestionOverlayState::placeholder() const {
  const AskUserQuestionItem* item = current();
  const QString text = item ? item->placeholder.value_or(QString()) : QString();
  return text.isEmpty() ? QStringLiteral("请输入答案") : text;
}

// Reads with value(), which adds no entry for an untouched question. Free text of spaces alone is
// no answer.
bool QuestionOverlayState::hasAnswer(int question) const {
  return !selections_.value(question).isEmpty() || !freeTexts_.value(question).trimmed().isEmpty();
}

void QuestionOverlayState::goTo(int index) {
  if (index < 0 || index >= questionCount()) return;
  page_ = index;
  // Text typed earlier reopens its field when the reader comes back to the page.
  freeTextOpen_ = !freeTexts_.value(index).trimmed().isEmpty();
  emit changed();
  // Sent after page_ has moved, since options() reads the current page: a question without options
  // takes the focus in its text field at once.
  emit freeTextFocusRequested(options().isEmpty());
}

void QuestionOverlayState::toggleOptionOf(int question, int optionIndex) {
  if (question < 0 || question >= questionCount()) return;
  const bool multi = data_.questions.at(question).multiSelect;
  // Only a single choice on the shown page moves on by itself; the last question has no next page.
  const bool autoAdvance = !multi && question == page_ && question != questionCount() - 1;
  QSet<int>& selected = selections_[question];
  if (multi) {
    if (selected.contains(optionIndex)) {
      selected.remove(optionIndex);
    } else {
      selected.insert(optionIndex);
    }
  } else {
    selected = {optionIndex};
    // For a single choice, an option and free text exclude each other; openFreeText() clears the
    // option in turn.
    if (freeTexts_.contains(question)) freeTexts_[question].clear();
    freeTextOpen_ = false;
  }
  emit changed();
  if (!autoAdvance) return;
  clock_.singleShot(kAutoAdvance, this, [this, question, optionIndex] {
    // The page or choice may have changed during the delay. With option 2 picked on page 0 and
    // then option 1, the first timer finds 2 gone and does nothing; the second goes to page 1.
    if (page_ == question && selections_.value(question).contains(optionIndex)) goTo(question + 1);
  });
}

void QuestionOverlayState::openFreeText() {
  freeTextOpen_ = true;
  if (!multiSelect()) selections_[page_].clear();
  if (!freeTexts_.contains(page_)) freeTexts_.insert(page_, QString());
  emit changed();
  emit freeTextFocusRequested(true);
}

void QuestionOverlayState::closeFreeText() {
  freeTexts_[page_].clear();
  freeTextOpen_ = false;
  emit changed();
}

void QuestionOverlayState::setFreeText(const QString& text) {
  // An untouched question also reads as empty, so contains() lets a first empty text be recorded.
  if (freeTexts_.value(page_) == text && freeTexts_.contains(page_)) return;
  freeTexts_[page_] = text;
  emit changed();
}

QString QuestionOverlayState::buildSubmissionText() const {
  QStringList lines;
  for (int i = 0; i < questionCount(); ++i) {
    const AskUserQuestionItem& item = data_.questions.at(i);
    QList<int> chosen = selections_.value(i).values();
    // A QSet has no fixed order; sorting lists the answers as the options stand. Options 2 and 0
    // of A, B, C plus the text "x" on the first question give "· q-0 → A, C, x".
    std::sort(chosen.begin(), chosen.end());
    QStringList answers;
    for (int option : chosen) {
      if (option >= 0 && option < item.options.size()) answers.append(item.options.at(option));
    }
    const QString free = freeTexts_.value(i).trimmed();
    if (!free.isEmpty()) answers.append(free);
    lines.append(QStringLiteral("\u00B7 q-%1 \u2192 %2")
                     .arg(i)
                     .arg(answers.isEmpty() ? QStringLiteral("(未作答)") : answers.join(QStringLiteral(", "))));
  }
  return lines.join(QLatin1Char('\n'));
}

void QuestionOverlayState::skip() { startDetached(submit(QString())); }

void QuestionOverlayState::finish() { startDetached(submit(buildSubmissionText())); }

QCoro::Task<void> QuestionOverlayState::submit(QString text) {
  if (submitting_) co_return;
  // The overlay may be destroyed while the submission is awaited, so members are touched
  // afterwards only if it still exists.
  QPointer<QuestionOverlayState> self(this);
  submitting_ = true;
  emit changed();
  std::exception_ptr failure;
  try {
    if (onSubmit_) {
      auto call = onSubmit_(std::move(text));
      co_await call;
    }
  } catch (...) {
    // Kept until the submitting state is reset, and reported even when the overlay is gone.
    failure = std::current_exception();
  }
  if (self) {
    submitting_ = false;
    emit changed();
  }
  if (failure) UncaughtErrors::report(failure);
}

}  // namespace dorvane
