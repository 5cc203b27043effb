#pragma once

// Values the scheduled tasks' tests build: a job as the engine lists it and a run as its session list shows it.
// (All tests of app/automation/ build into one program, compiled in batches: the names say what they are for.)
#include <QString>

#include "engine_client/listing_records.h"

namespace dorvane {

// A job with the prompt "提示" for the model "openai-compatible/m1".
inline BorvikAutomationJob automationTestJob(const QString& id, const QString& name, const QString& schedule,
                                             bool enabled = true, const QString& folder = QString()) {
  BorvikAutomationJob job;
  job.id = id;
  job.name = name;
  job.schedule = schedule;
  job.prompt = QStringLiteral("提示");
  job.model = QStringLiteral("openai-compatible/m1");
  job.workspaceDir = folder;
  job.enabled = enabled;
  return job;
}

// A run of a job: its session with the status ("working", "completed", "failed" …) and its last change.
inline BorvikSessionInfo automationTestRun(const QString& id, const QString& name, const QString& status,
                                           qint64 updatedAt = 0, const QString& folder = QString(),
                                           const QString& automationId = QString()) {
  BorvikSessionInfo session;
  session.sessionId = id;
  session.displayName = name;
  session.status = status;
  session.updatedAt = updatedAt;
  session.workspaceDir = folder;
  session.automationId = automationId;
  return session;
}

}  // namespace dorvane
