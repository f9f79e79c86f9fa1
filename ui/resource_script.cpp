/*
 * Turns script text into the maps of dialogs and menus by recursive descent. Lexer cuts the text
 * into tokens and keeps one ahead, which Parser looks at to choose its next step; the tables below
 * translate style and control names. A fault at any depth is thrown as a ParseFault and ends in
 * ResourceScript::Parse, which hands back its message and an empty script. After that the script
 * is only looked up by id.
 */
#include "ui/resource_script.h"

#include <cctype>
#include <stdexcept>
#include <utility>

namespace pelorin::ui {
namespace {

struct StyleName {
  std::string_view name;
  std::uint32_t bit;
};

// Used for a dialog's STYLE and for the styles of a control. A name without a row here is a parse
// fault, so a new Style bit needs a row before a script can use it.
constexpr StyleName kStyleNames[] = {
    {"WS_POPUP", kWsPopup},
    {"WS_CAPTION", kWsCaption},
    {"WS_SYSMENU", kWsSysMenu},
    {"WS_MINIMIZEBOX", kWsMinimizeBox},
    {"WS_MAXIMIZEBOX", kWsMaximizeBox},
    {"WS_THICKFRAME", kWsThickFrame},
    {"DS_MODALFRAME", kDsModalFrame},
    {"DS_SETFONT", kDsSetFont},
    {"WS_BORDER", kWsBorder},
    {"WS_TABSTOP", kWsTabStop},
    {"WS_DISABLED", kWsDisabled},
    {"WS_GROUP", kWsGroup},
    {"WS_CHILD", kWsChild},
    {"WS_VISIBLE", kWsVisible},
    {"LVS_REPORT", kLvsReport},
    {"LVS_SINGLESEL", kLvsSingleSel},
    {"LVS_SHOWSELALWAYS", kLvsShowSelAlways},
    {"SS_SUNKEN", kSsSunken},
    {"SS_LEFT", kSsLeft},
    {"ES_AUTOHSCROLL", kEsAutoHScroll},
    {"DLSZ_SIZE_X", kDlszSizeX},
    {"DLSZ_SIZE_Y", kDlszSizeY},
    {"DLSZ_MOVE_X", kDlszMoveX},
    {"DLSZ_MOVE_Y", kDlszMoveY},
};

// Kept apart from kStyleNames because the bits overlap: WS_EX_APPWINDOW and WS_POPUP are both bit
// 0.
constexpr StyleName kExStyleNames[] = {
    {"WS_EX_APPWINDOW", kWsExAppWindow},
    {"WS_EX_CLIENTEDGE", kWsExClientEdge},
};

struct KindName {
  std::string_view name;
  ControlKind kind;
};

constexpr KindName kKindNames[] = {
    {"LTEXT", ControlKind::kStatic},
    {"PUSHBUTTON", ControlKind::kPushButton},
    {"DEFPUSHBUTTON", ControlKind::kDefPushButton},
    {"AUTOCHECKBOX", ControlKind::kCheckBox},
    {"EDITTEXT", ControlKind::kEdit},
    {"GROUPBOX", ControlKind::kGroupBox},
    {"ICON", ControlKind::kIcon},
    {"LISTVIEW", ControlKind::kListView},
};

enum class TokenType { kWord, kNumber, kString, kComma, kBar, kEnd };

// `text` is filled for words, strings and numbers, `number` only for kNumber. The default type,
// kEnd, stands for the end of the text.
struct Token {
  TokenType type = TokenType::kEnd;
  std::string text;
  int number = 0;
  int line = 0;
};

// A type of its own, so that Parse catches the script's faults and lets other exceptions, such as
// std::bad_alloc, pass through.
struct ParseFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Holds a view of the text, which must outlive it. The constructor already reads the first token,
// so a bad character at the start throws from there.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : m_text(text) { Advance(); }

  const Token& Peek() const { return m_next; }
  Token Take() {
    Token token = std::move(m_next);
    // Kept for Fail, because Advance may move m_line on to a later line while it reads the next
    // token.
    m_takenLine = token.line;
    Advance();
    return token;
  }

  // At the line of the token last taken: the one found wrong.
  [[noreturn]] void Fail(const std::string& what) const {
    throw ParseFault("line " + std::to_string(m_takenLine) + ": " + what);
  }

 private:
  void SkipBlanksAndComments() {
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos];
      if (c == '\n') {
        ++m_line;
        ++m_pos;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++m_pos;
      } else if (m_text.substr(m_pos, 2) == "//") {
        // Stops at the line break without taking it, so that the branch above counts the line.
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') {
          ++m_pos;
        }
      } else {
        return;
      }
    }
  }

  void Advance() {
    SkipBlanksAndComments();
    // Starts from a blank token: at the end of the text it is left as kEnd, however often Advance
    // is called.
    m_next = Token{};
    m_next.line = m_line;
    if (m_pos >= m_text.size()) {
      return;
    }
    const char c = m_text[m_pos];
    if (c == ',') {
      m_next.type = TokenType::kComma;
      ++m_pos;
    } else if (c == '|') {
      m_next.type = TokenType::kBar;
      ++m_pos;
    } else if (c == '"') {
      ReadString();
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      // A '-' without digits comes here too and is refused as a bad number.
      ReadNumber();
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::size_t start = m_pos;
      while (m_pos < m_text.size() &&
             (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_')) {
        ++m_pos;
      }
      m_next.type = TokenType::kWord;
      m_next.text = std::string(m_text.substr(start, m_pos - start));
    } else {
      // A single '/' ends up here, since only "//" starts a comment.
      throw ParseFault("line " + std::to_string(m_line) + ": unexpected character '" +
                       std::string(1, c) + "'");
    }
  }

  // "..." with "" for a quote and \n for a line break, as resource compilers read them.
  void ReadString() {
    ++m_pos;
    std::string value;
    while (true) {
      // A string cannot run over a line's end; a line break inside a text is written as \n.
      if (m_pos >= m_text.size() || m_text[m_pos] == '\n') {
        throw ParseFault("line " + std::to_string(m_line) + ": unterminated string");
      }
      const char c = m_text[m_pos++];
      if (c == '"') {
        // A doubled quote is one quote and the string goes on: "say ""hi""" reads as say "hi",
        // where only the last of the three closing quotes ends it.
        if (m_pos < m_text.size() && m_text[m_pos] == '"') {
          value += '"';
          ++m_pos;
          continue;
        }
        break;
      }
      // A backslash that is the last character of the text is added as it is; the next turn then
      // reports the unterminated string.
      if (c == '\\' && m_pos < m_text.size()) {
        const char escaped = m_text[m_pos++];
        if (escaped == 'n') {
          value += '\n';
        } else if (escaped == 't') {
          value += '\t';
        } else if (escaped == '\\') {
          value += '\\';
        } else {
          throw ParseFault("line " + std::to_string(m_line) + ": unknown escape \\" +
                           std::string(1, escaped));
        }
        continue;
      }
      value += c;
    }
    m_next.type = TokenType::kString;
    m_next.text = std::move(value);
  }

  void ReadNumber() {
    const std::size_t start = m_pos;
    if (m_text[m_pos] == '-') {
      ++m_pos;
    }
    const std::size_t digits = m_pos;
    while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
      ++m_pos;
    }
    // At most nine digits, the sign not counted: 999999999 fits a 32-bit int, so std::stoi below
    // cannot go out of range.
    if (m_pos == digits || m_pos - digits > 9) {
      throw ParseFault("line " + std::to_string(m_line) + ": bad number");
    }
    m_next.type = TokenType::kNumber;
    m_next.text = std::string(m_text.substr(start, m_pos - start));
    m_next.number = std::stoi(m_next.text);
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
  int m_line = 1;
  int m_takenLine = 1;
  Token m_next;
};

// Each method starts at the first token of its rule and leaves the token after the rule in the
// lexer. A wrong token throws, so the callers have no results to check.
class Parser {
 public:
  explicit Parser(std::string_view text) : m_lex(text) {}

  void ParseInto(std::map<int, DialogTemplate>& dialogs, std::map<int, MenuTemplate>& menus) {
    while (m_lex.Peek().type != TokenType::kEnd) {
      const int id = Number();
      const std::string kind = Word();
      if (kind == "DIALOGEX") {
        DialogTemplate dialog = Dialog(id);
        // emplace keeps the first entry and gives false for a repeated id. Dialogs and menus have
        // separate maps, so a dialog and a menu may share a number. The fault names the line of
        // the block's END, the last token taken.
        if (!dialogs.emplace(id, std::move(dialog)).second) {
          m_lex.Fail("dialog " + std::to_string(id) + " given twice");
        }
      } else if (kind == "MENU") {
        MenuTemplate menu{id, Popups()};
        if (!menus.emplace(id, std::move(menu)).second) {
          m_lex.Fail("menu " + std::to_string(id) + " given twice");
        }
      } else {
        m_lex.Fail("DIALOGEX or MENU expected, not " + kind);
      }
    }
  }

 private:
  int Number() {
    const Token token = m_lex.Take();
    if (token.type != TokenType::kNumber) {
      m_lex.Fail("number expected");
    }
    return token.number;
  }
  std::string Word() {
    Token token = m_lex.Take();
    if (token.type != TokenType::kWord) {
      m_lex.Fail("keyword expected");
    }
    return std::move(token.text);
  }
  std::string String() {
    Token token = m_lex.Take();
    if (token.type != TokenType::kString) {
      m_lex.Fail("string expected");
    }
    return std::move(token.text);
  }
  void Comma() {
    if (m_lex.Take().type != TokenType::kComma) {
      m_lex.Fail("',' expected");
    }
  }
  bool PeekWord(std::string_view word) const {
    return m_lex.Peek().type == TokenType::kWord && m_lex.Peek().text == word;
  }
  void Expect(std::string_view word) {
    const bool found = PeekWord(word);
    // The word is compared before this, while it is still the next token, and taken before Fail,
    // so that the message names the line of the wrong token and not of the one before it.
    m_lex.Take();
    if (!found) {
      m_lex.Fail(std::string(word) + " expected");
    }
  }

  // Reads NAME | NAME ... and stops at the first token that is not a bar, leaving it for the
  // caller. WS_CHILD | WS_VISIBLE gives bits 17 and 18, 0x60000. A bar with no name after it is a
  // fault.
  template <std::size_t N>
  std::uint32_t Flags(const StyleName (&names)[N]) {
    std::uint32_t flags = 0;
    while (true) {
      const std::string name = Word();
      bool known = false;
      for (const StyleName& style : names) {
        if (style.name == name) {
          flags |= style.bit;
          known = true;
        }
      }
      if (!known) {
        m_lex.Fail("unknown style " + name);
      }
      if (m_lex.Peek().type != TokenType::kBar) {
        return flags;
      }
      m_lex.Take();
    }
  }

  DluRect Rect() {
    DluRect rect;
    rect.x = Number();
    Comma();
    rect.y = Number();
    Comma();
    rect.width = Number();
    Comma();
    rect.height = Number();
    // Only the size is checked; x and y may be negative.
    if (rect.width < 0 || rect.height < 0) {
      m_lex.Fail("negative size");
    }
    return rect;
  }

  DialogTemplate Dialog(int id) {
    DialogTemplate dialog;
    dialog.id = id;
    dialog.rect = Rect();
    // The statements before BEGIN may come in any order, and a repeated one replaces the earlier
    // value. If the text ends here, Word fails, so the loop cannot run on.
    while (!PeekWord("BEGIN")) {
      const std::string key = Word();
      if (key == "STYLE") {
        dialog.styles = Flags(kStyleNames);
      } else if (key == "EXSTYLE") {
        dialog.exStyles = Flags(kExStyleNames);
      } else if (key == "CAPTION") {
        dialog.caption = String();
      } else if (key == "MENU") {
        dialog.menu = Number();
      } else if (key == "FONT") {
        dialog.fontPointSize = Number();
        Comma();
        dialog.fontFace = String();
      } else {
        m_lex.Fail("unknown dialog statement " + key);
      }
    }
    Expect("BEGIN");
    while (!PeekWord("END")) {
      dialog.controls.push_back(Control());
    }
    Expect("END");
    // Dialog units are measured by the dialog's font, so a template without one could not be laid
    // out.
    if (dialog.fontFace.empty() || dialog.fontPointSize <= 0) {
      m_lex.Fail("dialog " + std::to_string(id) + " has no FONT");
    }
    return dialog;
  }

  // KIND "text", id, x, y, width, height [, STYLE | STYLE ...]
  ControlTemplate Control() {
    const std::string kind = Word();
    ControlTemplate control;
    bool known = false;
    for (const KindName& name : kKindNames) {
      if (name.name == kind) {
        control.kind = name.kind;
        known = true;
      }
    }
    if (!known) {
      m_lex.Fail("unknown control kind " + kind);
    }
    // The text is required for each kind, EDITTEXT and LISTVIEW included, so one sequence reads
    // all controls.
    control.text = String();
    Comma();
    control.id = Number();
    Comma();
    control.rect = Rect();
    // Nothing else marks the end of a control: without a comma after the height it is complete and
    // its styles stay 0.
    if (m_lex.Peek().type == TokenType::kComma) {
      m_lex.Take();
      control.styles = Flags(kStyleNames);
    }
    return control;
  }

  // Reads one BEGIN ... END block and calls itself for a POPUP, so menus nest as deep as the
  // script does. The menu bar is read the same way and may hold a MENUITEM beside its popups.
  std::vector<MenuItem> Popups() {
    Expect("BEGIN");
    std::vector<MenuItem> items;
    while (!PeekWord("END")) {
      const std::string key = Word();
      MenuItem item;
      if (key == "POPUP") {
        item.text = String();
        item.items = Popups();
      } else if (key == "MENUITEM") {
        if (PeekWord("SEPARATOR")) {
          m_lex.Take();
          item.separator = true;
        } else {
          item.text = String();
          // "text\tCtrl+O": the item's key, shown at the right of the menu.
          if (const std::size_t tab = item.text.find('\t'); tab != std::string::npos) {
            // For "Open\tCtrl+O" the tab is at 4: the shortcut is copied from 5 on, then the text
            // is cut to "Open". The copy has to come first, as the cut drops the rest.
            item.shortcut = item.text.substr(tab + 1);
            item.text.resize(tab);
          }
          Comma();
          item.command = Number();
        }
      } else {
        m_lex.Fail("POPUP or MENUITEM expected, not " + key);
      }
      items.push_back(std::move(item));
    }
    Expect("END");
    return items;
  }

  Lexer m_lex;
};

}  // namespace

ResourceScript ResourceScript::Parse(std::string_view text, std::string& error) {
  ResourceScript script;
  // Cleared first, because an empty `error` is how the caller knows that the parse succeeded.
  error.clear();
  try {
    Parser(text).ParseInto(script.m_dialogs, script.m_menus);
  } catch (const ParseFault& fault) {
    error = fault.what();
    // `script` may already hold the dialogs and menus read before the fault, so an empty one is
    // returned in its place.
    return ResourceScript{};
  }
  return script;
}

std::vector<int> ResourceScript::DialogIds() const {
  std::vector<int> ids;
  for (const auto& [id, dialog] : m_dialogs) {
    ids.push_back(id);
  }
  return ids;
}

// The pointer leads into this script's own map and is valid only as long as the script is. An
// unknown id gives null.
const DialogTemplate* ResourceScript::FindDialog(int id) const {
  const auto it = m_dialogs.find(id);
  return it == m_dialogs.end() ? nullptr : &it->second;
}

const MenuTemplate* ResourceScript::FindMenu(int id) const {
  const auto it = m_menus.find(id);
  return it == m_menus.end() ? nullptr : &it->second;
}

}  // namespace pelorin::ui
