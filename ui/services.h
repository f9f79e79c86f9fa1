// What the windows ask of the desktop: message boxes, the file and folder dialogs, the state of
// the Shift key and opening a document with the desktop's program for it. Each is one virtual
// call, so the window tests put scripted answers in place of the real dialogs.
#pragma once

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace pelorin::ui {

// Results of a message box, with the Windows values.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

enum class BoxButtons { kOk, kYesNo };
enum class BoxIcon { kNone, kQuestion, kExclamation };

// Texts in UTF-8. The detail, when there is one, is the box's detailed text, shown on demand.
struct MessageBoxRequest {
  std::string text;
  std::string detail;
  BoxButtons buttons = BoxButtons::kOk;
  BoxIcon icon = BoxIcon::kNone;
  // A Yes/No box whose default button is No (Enter answers No).
  bool defaultNo = false;
};

struct OpenFileRequest {
  // Windows form: "description|pattern|...|" ending with "||", as "MP3 Files (*.MP3)|*.mp3||".
  std::string filter;
  bool multiSelect = false;
};

class Services {
 public:
  virtual ~Services() = default;
  // Modal; the caption is the program's name. Gives kIdOk, kIdYes or kIdNo.
  virtual int MessageBox(QWidget* owner, const MessageBoxRequest& request) = 0;
  // Modal open-file dialog: the chosen host paths (UTF-8), in the dialog's order, or nothing
  // when the user cancelled.
  virtual std::optional<std::vector<std::string>> GetOpenFileNames(
      QWidget* owner, const OpenFileRequest& request) = 0;
  // Modal folder picker: the chosen host path, or nothing when cancelled. `initial` (host
  // path) is preselected when not empty.
  virtual std::optional<std::string> BrowseForFolder(QWidget* owner, const std::string& title,
                                                     const std::string& initial) = 0;
  // Whether Shift is held now (not at the last event).
  virtual bool IsShiftDown() = 0;
  // Opens the document at the host path with the desktop's program for it.
  virtual void OpenWithDesktop(const std::string& hostPath) = 0;
};

// The services in force: the desktop's unless a replacement is installed.
Services& CurrentServices();

// The two boxes the program shows, through the services in force. Texts in UTF-8.
// An exclamation box with an OK button: what went wrong, and beside it (shown on demand) the
// path concerned and the system's reason.
void ShowWarning(QWidget* owner, std::string text, std::string detail = {});
// A Yes/No question; true only for Yes. With `defaultNo`, Enter answers No.
bool AskYesNo(QWidget* owner, std::string text, bool defaultNo = false);
// The same with a detailed text beside the question, shown on demand.
bool AskYesNo(QWidget* owner, std::string text, bool defaultNo, std::string detail);

// Installs `replacement` for the object's life.
class ScopedServices {
 public:
  explicit ScopedServices(Services& replacement);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services* m_previous;
};

}  // namespace pelorin::ui
