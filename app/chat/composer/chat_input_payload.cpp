/*
 * Turns the typed text and the attached paths into one send's payload, filling its blocks,
 * references and display parts side by side so that all keep the attachments' order, with the text
 * last.
 */
#include "chat/composer/chat_input_payload.h"

#include "conversation/chat_attachment_utils.h"

namespace dorvane {

std::optional<ChatInputPayload> buildChatInputPayload(const QString& text, const QStringList& attachments) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() && attachments.isEmpty()) return std::nullopt;
  ChatInputPayload payload;
  payload.text = trimmed;
  for (const QString& path : attachments) {
    // The directory check comes first, so a folder named "scans.png" goes out as a file, not as an
    // image.
    const bool image = !isDirectoryAttachment(path) && BorvikContentBlock::isImagePath(path);
    const AttachmentRef ref{path, image ? AttachmentKind::image : AttachmentKind::file};
    payload.blocks.append(image ? BorvikContentBlock::imageFromPath(path) : BorvikContentBlock::fileBlock(path));
    payload.attachments.append(ref);
    payload.parts.append(UserMessagePart::ofAttachment(ref));
  }
  if (!trimmed.isEmpty()) {
    payload.blocks.append(BorvikContentBlock::textBlock(trimmed));
    payload.parts.append(UserMessagePart::ofText(trimmed));
  }
  return payload;
}

}  // namespace dorvane
