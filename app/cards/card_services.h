#pragma once

// What the result-card views and the right sidebar share: the application's services and the sidebar's state.
// Made once by the chat destination and handed to every card view (QML reads the state objects through its
// properties; the views' C++ controllers take the services from it).
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class Clipboard;
class Clock;
class EventTracker;
class FrameScheduler;
class MessageBarService;
class Request;
class RightSidebarState;
class SessionWorkspaceDir;
class UrlOpener;
class WorkspaceFiles;

class CardServices : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat destination")
  Q_PROPERTY(QObject* sidebar READ sidebarObject CONSTANT)
  Q_PROPERTY(QObject* workspace READ workspaceObject CONSTANT)
  Q_PROPERTY(QObject* files READ filesObject CONSTANT)

 public:
  struct Ports {
    Clock& clock;
    UrlOpener& opener;
    MessageBarService& messages;
    Clipboard& clipboard;
    FrameScheduler& frames;
    RightSidebarState& sidebar;
    SessionWorkspaceDir& workspace;
    Request* request = nullptr;  // the backend's detail requests; none in tests without a backend
    EventTracker* tracker = nullptr;
    WorkspaceFiles* files = nullptr;  // the working folder's tree, output documents and previews
  };

  explicit CardServices(Ports ports, QObject* parent = nullptr) : QObject(parent), ports_(ports) {}

  Clock& clock() const { return ports_.clock; }
  UrlOpener& opener() const { return ports_.opener; }
  MessageBarService& messages() const { return ports_.messages; }
  Clipboard& clipboard() const { return ports_.clipboard; }
  FrameScheduler& frames() const { return ports_.frames; }
  RightSidebarState& sidebar() const { return ports_.sidebar; }
  SessionWorkspaceDir& workspace() const { return ports_.workspace; }
  Request* request() const { return ports_.request; }
  EventTracker* tracker() const { return ports_.tracker; }
  WorkspaceFiles* files() const { return ports_.files; }

  // A card tapped in the chat timeline (its QML map or its id), among the session's and the opened cards;
  // `view` is the tapped card's item.
  Q_INVOKABLE void openResultCard(const QVariant& cardOrId, QObject* view);
  // The drafted document of a written-records card (its QML map or its id).
  Q_INVOKABLE void openWrittenRecordsFile(const QVariant& cardOrId, QObject* view);

  QObject* sidebarObject() const;
  QObject* workspaceObject() const;
  QObject* filesObject() const;

 private:
  Ports ports_;
};

}  // namespace dorvane
