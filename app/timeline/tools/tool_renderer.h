#pragma once

// A tool view: what a tool call's header says and what its expanded part shows, as pure functions of the call
// record. Views never talk to the engine and keep no state; one constant instance serves every call of its kind.
#include <QString>

#include "conversation/chat_entry.h"
#include "timeline/tools/tool_header_title.h"
#include "timeline/tools/tool_panels.h"

namespace dorvane {

class ToolRenderer {
 public:
  virtual ~ToolRenderer() = default;

  // The plain title of the call's header.
  virtual QString titleFor(const ToolCallItem& call) const = 0;
  // The header's title: one line of titleFor; views that colour parts of it override this.
  virtual ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const {
    return ToolHeaderTitle::plain(titleFor(call));
  }
  virtual ToolPanel buildInput(const ToolCallItem& call) const = 0;
  virtual ToolPanel buildOutput(const ToolCallItem& call) const = 0;
  virtual bool shouldShowOutput(const ToolCallItem& call) const = 0;

  // The icon's name (ToolIcon.qml draws it).
  virtual QString icon() const = 0;
  // The group entry never asks for the input panel.
  virtual bool hideInput() const = 0;
  // Frame input and output in one card; false for every view here, whose panels carry boxes of their own.
  virtual bool detailsInCard() const = 0;
};

}  // namespace dorvane
