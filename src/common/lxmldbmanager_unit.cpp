#include "common/lxmldbmanager_unit.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_flat_records.h"
#include "platform/file_store.h"

namespace {

constexpr const char* kPathChars = ".-=";
constexpr const char* kCodeAttribute = "code";
// Real paths have four patterns at most; a path deeper than this (only a broken or hostile one)
// stops there instead of recursing without bound.
constexpr int kMaxPathDepth = 256;
constexpr std::size_t kRecordDepth = 2;  // root, container, record
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

bool IsElement(pugi::xml_node Node) {
  return Node.type() == pugi::node_element;
}

bool HasSingleChild(pugi::xml_node Node) {
  pugi::xml_node first = Node.first_child();
  return first && !first.next_sibling();
}

bool IsText(pugi::xml_node Node) {
  return Node.type() == pugi::node_pcdata || Node.type() == pugi::node_cdata;
}

// A file is read with the first text of each element kept in the element itself (see CanKeepTextsInElements):
// half the nodes to build and walk. A text written since is a node of its own. Either way the element's
// own text comes before its children.
bool HasOwnText(pugi::xml_node Element) {
  return *Element.value() != '\0';
}

bool HasContent(pugi::xml_node Element) {
  return HasOwnText(Element) || Element.first_child();
}

// True when the element holds one text or one node, and nothing else.
bool HasSingleContent(pugi::xml_node Element) {
  return HasOwnText(Element) ? !Element.first_child() : HasSingleChild(Element);
}

// The value of that single content (the empty text for an element, whether or not its own text was
// kept in it when the file was read).
const char* SingleContentValue(pugi::xml_node Element) {
  if (HasOwnText(Element)) return Element.value();
  const pugi::xml_node only = Element.first_child();
  return IsText(only) ? only.value() : "";
}

// The text that is the element's whole content, or nullptr when it holds anything else.
const char* OnlyText(pugi::xml_node Element) {
  if (HasOwnText(Element)) return Element.first_child() ? nullptr : Element.value();
  const pugi::xml_node only = Element.first_child();
  return only && !only.next_sibling() && IsText(only) ? only.value() : nullptr;
}

// A comment ("<!--") or processing instruction ("<?") inside an element would make the parser keep,
// as a node, a blank that follows it after the element's own text, which it drops otherwise; a text
// that is not 8-bit (UTF-16, UTF-32) cannot be searched for them byte by byte. Files the server writes
// hold neither. Searching for the two rare characters is far quicker than looking at every "<".
bool CanKeepTextsInElements(std::string_view Text) {
  if (Text.size() < 4 || Text.substr(0, 4).find('\0') != std::string_view::npos) return false;
  std::size_t from = 0;
  if (Text.starts_with("<?xml")) {
    from = Text.find("?>");
    if (from == std::string_view::npos) return false;
    from += 2;
  }
  const char* begin = Text.data();
  const char* end = begin + Text.size();
  for (const char marker : {'!', '?'}) {
    for (const char* p = begin + from;
         (p = static_cast<const char*>(std::memchr(p, marker, static_cast<std::size_t>(end - p)))) != nullptr;
         ++p) {
      const bool opensMarkup = p > begin && p[-1] == '<';
      if (opensMarkup && (marker == '?' || p + 1 == end || p[1] == '-')) return false;
    }
  }
  return true;
}

bool IsWhitespace(const char* Text) {
  for (; *Text != '\0'; ++Text)
    if (*Text != ' ' && *Text != '\t' && *Text != '\n' && *Text != '\r') return false;
  return true;
}

// Above the field level a lone whitespace text is layout (an empty container written on two lines),
// not a value.
void DropLayoutText(pugi::xml_node Element) {
  if (HasOwnText(Element)) {
    if (!Element.first_child() && IsWhitespace(Element.value())) Element.text().set("");
    return;
  }
  pugi::xml_node only = Element.first_child();
  if (HasSingleChild(Element) && only.type() == pugi::node_pcdata && IsWhitespace(only.value()))
    Element.remove_child(only);
}

// One pass over the two names: whole-index queries test every element of the file, and measuring the
// node's name before comparing it cost a third of such a query.
bool NameIs(const char* NodeName, const std::string& Name) {
  const char* n = NodeName;
  for (char c : Name) {
    if (c == '\0' || *n != c) return false;  // a name holding a NUL byte matches no element
    ++n;
  }
  return *n == '\0';
}

// The same for a name read from a record's text.
bool NameIs(std::string_view FieldName, const std::string& Name) {
  return FieldName == Name;  // a field's name never holds a NUL byte
}

// The name is compared first: it rules out most nodes in one call, and other nodes than elements have
// an empty name or none.
bool NameMatches(pugi::xml_node Node, const std::string& Name) {
  return NameIs(Node.name(), Name) && IsElement(Node);
}

// Removes every leading and trailing ';' as MonTrim does, in place: a whole-index list is megabytes, and
// a trimmed copy of it would be as many fresh pages to fault in.
void TrimFieldSeparators(std::string& List) {
  const std::size_t end = List.find_last_not_of(';');
  if (end == std::string::npos) {
    List.clear();
    return;
  }
  List.resize(end + 1);
  const std::size_t begin = List.find_first_not_of(';');
  if (begin > 0) List.erase(0, begin);
}

// An XML name as this store writes them: a letter, "_" or ":" (or any byte of a multi-byte character),
// then also digits, "." and "-". Anything else would make a file that cannot be read back.
bool IsValidName(const std::string& Name) {
  if (Name.empty()) return false;
  for (std::size_t i = 0; i < Name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(Name[i]);
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    if (i > 0) ok = ok || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The text of a value as pugixml stores it (a C string: it cannot hold a NUL byte).
std::string_view StoredText(const std::string& Value) {
  std::size_t nul = Value.find('\0');
  return nul == std::string::npos ? std::string_view(Value) : std::string_view(Value).substr(0, nul);
}

void AppendEscaped(std::string& Out, const char* Text, bool Attribute) {
  const char* run = Text;
  for (const char* p = Text;; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Plain bytes are copied by runs; only markup and control characters stop the run.
    if (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"') continue;
    if (c == '"' && !Attribute) continue;
    if (c == '\t' && !Attribute) continue;
    Out.append(run, static_cast<std::size_t>(p - run));
    if (c == '\0') return;
    run = p + 1;
    switch (c) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '"':
        Out += "&quot;";
        break;
      default:
        // CR and LF (and TAB in attributes) would not read back as they are; other control
        // characters are written as references too.
        Out += "&#";
        Out += std::to_string(c);
        Out += ';';
    }
  }
}

void AppendStartTag(std::string& Out, pugi::xml_node Node) {
  Out += '<';
  Out += Node.name();
  for (pugi::xml_attribute a = Node.first_attribute(); a; a = a.next_attribute()) {
    Out += ' ';
    Out += a.name();
    Out += "=\"";
    AppendEscaped(Out, a.value(), true);
    Out += '"';
  }
}

// Content written with no added whitespace, so that mixed text and elements read back unchanged.
void AppendInline(std::string& Out, pugi::xml_node Node) {
  if (HasOwnText(Node)) AppendEscaped(Out, Node.value(), false);
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling()) {
    if (IsText(c)) {
      AppendEscaped(Out, c.value(), false);
    } else if (IsElement(c)) {
      AppendStartTag(Out, c);
      if (!HasContent(c)) {
        Out += "/>";
      } else {
        Out += '>';
        AppendInline(Out, c);
        Out += "</";
        Out += c.name();
        Out += '>';
      }
    }
  }
}

}  // namespace

TXMLDBManager::TXMLDBManager(platform::TFiles& aFiles, const std::string& DbFileName, bool WithCodeIndex,
                             TRecordForm aForm)
    : fForm(aForm), fFiles(aFiles), fDbFileName(DbFileName) {
  Load(WithCodeIndex);
}

bool TXMLDBManager::Reload() {
  AwaitLentText();
  fChanges.clear();
  fMainDB.reset();
  fLoaded = false;
  fDirty = false;
  fLoadError.clear();
  ForgetWrittenText();
  fTexts.clear();
  fTextBytes = 0;
  fFlat.Clear();
  fOpened.clear();
  fUnescaped.clear();
  fCodeIndex.clear();
  fPendingRemovals.clear();
  fPendingSet.clear();
  fGetManySizes.clear();
  ForgetChangedCodes();
  Load(true);
  return fLoaded;
}

void TXMLDBManager::Load(bool WithCodeIndex) {
  const std::string& DbFileName = fDbFileName;
  std::optional<std::string> content = fFiles.ReadWholeFile(DbFileName);
  if (!content) {
    fLoadError = "TXMLDBManager.Create: fichier introuvable ou illisible : " + DbFileName;
    return;
  }
  if (fForm == TRecordForm::Compact && LoadCompact(*content)) {
    fLoaded = true;
  } else if (!LoadTree(*content)) {
    return;
  }
  fCodeIndexAwaited = !WithCodeIndex;
  fChangedWhileIndexAwaited = false;
  ForgetChangedCodes();
  if (WithCodeIndex) fCodeIndex = BuildCodeIndex();
}

bool TXMLDBManager::LoadTree(std::string& aText) {
  // The tree is built inside the text read (it stays beside the tree): no second copy of the file.
  fSource = std::move(aText);
  const unsigned options = kParseOptions | (CanKeepTextsInElements(fSource) ? pugi::parse_embed_pcdata : 0U);
  pugi::xml_parse_result parsed = fMainDB.load_buffer_inplace(fSource.data(), fSource.size(), options);
  if (!parsed || !fMainDB.document_element()) {
    fLoadError = "TXMLDBManager.Create: fichier XML mal forme : " + fDbFileName + " (" +
                 parsed.description() + ", octet " + std::to_string(parsed.offset) + ")";
    fMainDB.reset();
    fSource.clear();
    return false;
  }
  fLoaded = true;
  DropLayoutTexts();
  return true;
}

std::unique_ptr<TXMLDBManager> TXMLDBManager::Create(platform::TFiles& aFiles, const std::string& DbFileName,
                                                     std::string* Error, bool WithCodeIndex,
                                                     TRecordForm aForm) {
  auto store = std::make_unique<TXMLDBManager>(aFiles, DbFileName, WithCodeIndex, aForm);
  if (store->IsLoaded()) return store;
  if (Error != nullptr) *Error = store->LoadError();
  return nullptr;
}

TXMLDBManager::~TXMLDBManager() {
  AwaitLentText();
  if (fLoaded && !fJournaled) Save();
}

void TXMLDBManager::KeepChange(bool Delete, const std::string& aPath, std::uint64_t TouchesBefore) {
  if (fJournaled && fTouches != TouchesBefore) fChanges.push_back({Delete, aPath});
}

void TXMLDBManager::Replay(const std::vector<TChange>& aChanges) {
  const bool journaled = fJournaled;
  fJournaled = false;
  for (const TChange& change : aChanges) {
    if (change.fDelete)
      Delete(change.fPath);
    else
      Put(change.fPath);
  }
  fJournaled = journaled;
}

void TXMLDBManager::DropLayoutTexts() {
  pugi::xml_node root = fMainDB.document_element();
  DropLayoutText(root);
  for (pugi::xml_node container = root.first_child(); container; container = container.next_sibling()) {
    if (!IsElement(container)) continue;
    DropLayoutText(container);
    for (pugi::xml_node record = container.first_child(); record; record = record.next_sibling())
      if (IsElement(record)) DropLayoutText(record);
  }
}

bool TXMLDBManager::LoadCompact(std::string& aText) {
  // The file's text stays as the first save's text: the flat records lie in it.
  fTexts.push_back(std::move(aText));
  const std::string& text = fTexts.back();
  const auto giveBack = [&] {
    aText = std::move(fTexts.back());
    fTexts.clear();
    fFlat.Clear();
    fWrittenRuns.clear();
    fMainDB.reset();
    fSource.clear();
    return false;
  };
  std::optional<xmldb_flat::TScannedFile> scanned = xmldb_flat::ScanIndexFile(text);
  // The scan takes no comment or instruction ("<!", "<?") for a record of the flat form, and a record
  // of another form that held one would not be written again as it is: texts can be kept in elements.
  if (!scanned) return giveBack();
  // The tree is parsed from an outline of the file: the root, the containers, each flat record as an
  // empty element with its code attribute, and the other records whole.
  std::string outline;
  const auto appendTag = [&outline](std::string_view Name, bool Closing) {
    outline += Closing ? "</" : "<";
    outline += Name;
    outline += '>';
  };
  std::size_t records = 0;
  appendTag(scanned->fRoot, false);
  for (const xmldb_flat::TScannedContainer& container : scanned->fContainers) {
    appendTag(container.fName, false);
    for (const xmldb_flat::TScannedRecord& record : container.fRecords) {
      if (!record.fFlat) {
        outline += record.fText;
        continue;
      }
      outline += '<';
      outline += record.fName;
      outline += " code=\"";
      outline += record.fCode;
      outline += "\"/>";
    }
    records += container.fRecords.size();
    appendTag(container.fName, true);
  }
  appendTag(scanned->fRoot, true);
  fSource = std::move(outline);
  const pugi::xml_parse_result parsed =
      fMainDB.load_buffer_inplace(fSource.data(), fSource.size(), kParseOptions | pugi::parse_embed_pcdata);
  if (!parsed) return giveBack();
  fFlat.Reserve(records);
  fWrittenRuns.reserve(records + 2 * scanned->fContainers.size() + 2);
  const char* begin = text.data();
  const char* between = begin;  // the start of the text since the last record
  pugi::xml_node container = fMainDB.document_element().first_child();
  for (const xmldb_flat::TScannedContainer& scannedContainer : scanned->fContainers) {
    pugi::xml_node record = container.first_child();
    for (const xmldb_flat::TScannedRecord& scannedRecord : scannedContainer.fRecords) {
      if (!record) return giveBack();
      const char* data = scannedRecord.fText.data();
      if (data != between)
        fWrittenRuns.push_back({nullptr, nullptr, between, static_cast<std::size_t>(data - between)});
      fWrittenRuns.push_back(
          {record.internal_object(), container.internal_object(), data, scannedRecord.fText.size()});
      between = data + scannedRecord.fText.size();
      if (scannedRecord.fFlat) {
        fFlat.Set(record.internal_object(),
                  TFlatText{data, static_cast<std::uint32_t>(scannedRecord.fText.size())});
      } else {
        // A record of another form is kept only when its tree writes its text again.
        DropLayoutText(record);
        std::string again;
        AppendSubtree(again, record, kRecordDepth, nullptr);
        if (again != scannedRecord.fText) return giveBack();
      }
      record = record.next_sibling();
    }
    if (record) return giveBack();
    container = container.next_sibling();
  }
  if (container) return giveBack();
  fWrittenRuns.push_back(
      {nullptr, nullptr, between, static_cast<std::size_t>(begin + text.size() - between)});
  fTextBytes = text.size();
  fWrittenTextStale = !fRecordTextCacheEnabled;
  return true;
}

const TXMLDBManager::TFlatText* TXMLDBManager::FlatTextOf(pugi::xml_node Node) const {
  // A record kept flat has no nodes below it.
  if (fFlat.Empty() || !Node || Node.first_child() || HasOwnText(Node)) return nullptr;
  return fFlat.Find(Node.internal_object());
}

void TXMLDBManager::Open(pugi::xml_node Node) const {
  const TFlatText* flat = FlatTextOf(Node);
  if (flat == nullptr) return;
  const TFlatText text = *flat;
  // Parsed as the whole file was, so that the tree is the one a reader of the file builds.
  pugi::xml_document parsed;
  parsed.load_buffer(text.fData, text.fLength, kParseOptions | pugi::parse_embed_pcdata, pugi::encoding_utf8);
  for (pugi::xml_node field : parsed.document_element().children()) Node.append_copy(field);
  fFlat.Erase(Node.internal_object());
  fOpened.emplace(Node.internal_object(), text);
}

void TXMLDBManager::OpenRecordsUnder(pugi::xml_node Node) const {
  const auto openRecords = [this](pugi::xml_node Container) {
    for (pugi::xml_node record = Container.first_child(); record; record = record.next_sibling()) {
      Open(record);
      fOpened.erase(record.internal_object());
    }
  };
  if (Node == fMainDB.document_element()) {
    for (pugi::xml_node container = Node.first_child(); container; container = container.next_sibling())
      openRecords(container);
  } else {
    openRecords(Node);
  }
}

void TXMLDBManager::Collapse(pugi::xml_node Record, TFlatText aText) const {
  while (pugi::xml_node child = Record.first_child()) Record.remove_child(child);
  fFlat.Set(Record.internal_object(), aText);
}

void TXMLDBManager::ForgetRecordsUnder(pugi::xml_node Node) {
  const auto forget = [this](pugi::xml_node Record) {
    fFlat.Erase(Record.internal_object());
    fOpened.erase(Record.internal_object());
  };
  const pugi::xml_node root = fMainDB.document_element();
  if (Node == root) {
    for (pugi::xml_node container = Node.first_child(); container; container = container.next_sibling())
      for (pugi::xml_node record = container.first_child(); record; record = record.next_sibling())
        forget(record);
  } else if (Node.parent() == root) {
    for (pugi::xml_node record = Node.first_child(); record; record = record.next_sibling()) forget(record);
  } else {
    forget(Node);
  }
}

const char* TXMLDBManager::SingleContentOf(pugi::xml_node Node) const {
  if (const TFlatText* flat = FlatTextOf(Node)) {
    std::size_t fields = 0;
    xmldb_flat::ForEachField(flat->View(), [&fields](const xmldb_flat::TField&) { return ++fields < 2; });
    return fields == 1 ? "" : nullptr;
  }
  return HasSingleContent(Node) ? SingleContentValue(Node) : nullptr;
}

TXMLDBManager::TCodeIndexes TXMLDBManager::BuildCodeIndex() const {
  TCodeIndexes indexes;
  if (!fLoaded) return indexes;
  // One walk of the records (the tree is far larger than the caches): the codes are gathered first,
  // so that the index is sized once rather than growing through a dozen rehashes.
  std::vector<std::pair<const char*, pugi::xml_node>> codes;
  const pugi::xml_node root = fMainDB.document_element();
  for (pugi::xml_node container = root.first_child(); container; container = container.next_sibling()) {
    if (!IsElement(container)) continue;
    codes.clear();
    for (pugi::xml_node record = container.first_child(); record; record = record.next_sibling()) {
      if (!IsElement(record)) continue;
      pugi::xml_attribute code = record.attribute(kCodeAttribute);
      if (code) codes.emplace_back(code.value(), record);
    }
    TCodeIndex& index = indexes[container.internal_object()];
    index.Reserve(codes.size());
    for (const auto& [code, record] : codes) index.Add(record, code);
  }
  return indexes;
}

void TXMLDBManager::AdoptCodeIndex(TCodeIndexes anIndex) {
  if (!fCodeIndexAwaited) return;
  fCodeIndex = fChangedWhileIndexAwaited ? BuildCodeIndex() : std::move(anIndex);
  fCodeIndexAwaited = false;
  fChangedWhileIndexAwaited = false;
}

void TXMLDBManager::IndexRecord(pugi::xml_node Container, pugi::xml_node Record) {
  pugi::xml_attribute code = Record.attribute(kCodeAttribute);
  if (code) fCodeIndex[Container.internal_object()].Add(Record, code.value());
}

std::string_view TXMLDBManager::TCodeIndex::CodeOf(pugi::xml_node_struct* aRecord) {
  return pugi::xml_node(aRecord).attribute(kCodeAttribute).value();
}

std::size_t TXMLDBManager::TCodeIndex::Find(std::string_view aCode, std::size_t aHash) const {
  if (fSize == 0) return kNone;
  for (std::size_t i = aHash & (fSlots.size() - 1);; i = Next(i)) {
    const TSlot& slot = fSlots[i];
    if (slot.fRecord == nullptr) return kNone;
    if (slot.fHash == aHash && CodeOf(slot.fRecord) == aCode) return i;
  }
}

void TXMLDBManager::TCodeIndex::Insert(pugi::xml_node_struct* aRecord, std::size_t aHash) {
  if (Capacity(fSize + 1) > fSlots.size()) Rehash(Capacity(fSize + 1));
  std::size_t i = aHash & (fSlots.size() - 1);
  while (fSlots[i].fRecord != nullptr) i = Next(i);
  fSlots[i] = {aRecord, aHash};
  ++fSize;
}

void TXMLDBManager::TCodeIndex::EraseSlot(std::size_t aSlot) {
  // The slots after the hole that would no longer be found past it move into it.
  std::size_t hole = aSlot;
  for (std::size_t i = Next(hole); fSlots[i].fRecord != nullptr; i = Next(i)) {
    const std::size_t home = fSlots[i].fHash & (fSlots.size() - 1);
    const bool reachable = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (reachable) continue;
    fSlots[hole] = fSlots[i];
    hole = i;
  }
  fSlots[hole] = TSlot{};
  --fSize;
}

void TXMLDBManager::TCodeIndex::Rehash(std::size_t aCapacity) {
  std::vector<TSlot> old = std::exchange(fSlots, std::vector<TSlot>(aCapacity));
  fSize = 0;
  for (const TSlot& slot : old)
    if (slot.fRecord != nullptr) Insert(slot.fRecord, slot.fHash);
}

void TXMLDBManager::TCodeIndex::Add(pugi::xml_node aRecord, const char* aCode) {
  const std::string_view code(aCode);
  const std::size_t hash = std::hash<std::string_view>()(code);
  const std::size_t first = Find(code, hash);
  if (first == kNone) {
    Insert(aRecord.internal_object(), hash);
    return;
  }
  // The list of the later records goes under the first one's text: it lives as long.
  fMore[CodeOf(fSlots[first].fRecord)].push_back(aRecord);
}

void TXMLDBManager::TCodeIndex::Remove(pugi::xml_node aRecord, const char* aCode) {
  const std::string_view code(aCode);
  const std::size_t first = Find(code, std::hash<std::string_view>()(code));
  if (first == kNone) return;
  const auto more = fMore.find(code);
  if (fSlots[first].fRecord != aRecord.internal_object()) {
    if (more == fMore.end()) return;
    std::erase(more->second, aRecord);
    if (more->second.empty()) fMore.erase(more);
    return;
  }
  if (more == fMore.end()) {
    EraseSlot(first);
    return;
  }
  // The first record goes: the next one becomes the first, and its own text the key.
  std::vector<pugi::xml_node> later = std::move(more->second);
  fMore.erase(more);
  const pugi::xml_node next = later.front();
  later.erase(later.begin());
  fSlots[first].fRecord = next.internal_object();
  if (!later.empty()) fMore.emplace(CodeOf(next.internal_object()), std::move(later));
}

TXMLDBManager::TPatterns TXMLDBManager::SplitPath(const std::string& aPath) {
  TPatterns patterns;
  // A value cannot hold a NUL byte in XML: it is dropped from the path, so that a lookup and a write
  // of the same path agree.
  std::string rest = aPath;
  std::erase(rest, '\0');
  for (;;) {
    std::string raw = SM.GetFieldWithEscapeChars(rest, 1, '.');
    std::string fieldPart = SM.GetFieldWithEscapeChars(raw, 1, '=');
    std::string field = SM.GetFieldWithEscapeChars(fieldPart, 1, '-');
    TPattern p;
    p.fEmpty = raw.empty();
    p.fHasValue = fieldPart.size() < raw.size();
    p.fHasAttribute = p.fHasValue && field.size() < fieldPart.size();
    p.fField = SM.UnescapeChars(field, kPathChars);
    p.fAttribute = SM.UnescapeChars(SM.GetFieldWithEscapeChars(fieldPart, 2, '-'), kPathChars);
    p.fValue = SM.UnescapeChars(SM.GetFieldWithEscapeChars(raw, 2, '='), kPathChars);
    patterns.push_back(std::move(p));
    if (raw.size() >= rest.size()) break;
    rest.erase(0, raw.size() + 1);
    if (rest.empty()) break;
  }
  return patterns;
}

bool TXMLDBManager::UsesCodeIndex(pugi::xml_node Node, const TPattern& Pattern) const {
  return fCodeIndexEnabled && Pattern.fHasAttribute && Pattern.fAttribute == kCodeAttribute &&
         Node.parent() == fMainDB.document_element() && fCodeIndex.count(Node.internal_object()) != 0;
}

template <class TVisit>
bool TXMLDBManager::ForEachCandidate(pugi::xml_node Node, const TPattern& Pattern, TVisit&& Visit) {
  Open(Node);
  if (UsesCodeIndex(Node, Pattern)) {
    const TCodeIndex& index = fCodeIndex.find(Node.internal_object())->second;
    return index.ForEach(Pattern.fValue, [&Pattern, &Visit](pugi::xml_node record) {
      return !NameMatches(record, Pattern.fField) || Visit(record);
    });
  }
  for (pugi::xml_node child = Node.first_child(); child; child = child.next_sibling()) {
    if (!NameMatches(child, Pattern.fField)) continue;
    if (Pattern.fHasAttribute) {
      pugi::xml_attribute a = child.attribute(Pattern.fAttribute.c_str());
      if (!a || Pattern.fValue != a.value() || Pattern.fAttribute.find('\0') != std::string::npos) continue;
    } else if (Pattern.fHasValue) {
      const char* value = SingleContentOf(child);
      if (value == nullptr || Pattern.fValue != value) continue;
    }
    if (!Visit(child)) return false;
  }
  return true;
}

template <class TVisit>
void TXMLDBManager::ForEachFlatCandidate(const TFlatText& aRecord, const TPattern& Pattern,
                                         TVisit&& Visit) const {
  // Fields have no attributes, and one text at most.
  if (Pattern.fHasAttribute) return;
  std::string value;
  xmldb_flat::ForEachField(aRecord.View(), [&](const xmldb_flat::TField& field) {
    if (!NameIs(field.fName, Pattern.fField)) return true;
    if (Pattern.fHasValue) {
      if (field.fText.empty()) return true;
      value.clear();
      xmldb_flat::AppendUnescaped(value, field.fText);
      if (value != Pattern.fValue) return true;
    }
    Visit(field);
    return true;
  });
}

std::vector<pugi::xml_node> TXMLDBManager::Candidates(pugi::xml_node Node, const TPattern& Pattern) {
  std::vector<pugi::xml_node> found;
  ForEachCandidate(Node, Pattern, [&found](pugi::xml_node Child) {
    found.push_back(Child);
    return true;
  });
  return found;
}

template <class TVisit>
void TXMLDBManager::WalkToLastPattern(pugi::xml_node Node, const TPatterns& Patterns, std::size_t I,
                                      int Depth, TVisit&& Visit) {
  // An empty pattern climbs to the parent; never above the root element.
  while (I < Patterns.size() && Patterns[I].fEmpty) {
    if (Node == fMainDB.document_element()) return;
    Node = Node.parent();
    ++I;
  }
  if (I >= Patterns.size() || Depth > kMaxPathDepth) return;
  if (I + 1 == Patterns.size()) {
    Visit(Node);
    return;
  }
  ForEachCandidate(Node, Patterns[I], [&](pugi::xml_node Child) {
    WalkToLastPattern(Child, Patterns, I + 1, Depth + 1, Visit);
    return true;
  });
}

// ---- Get ----

std::string TXMLDBManager::Get(const std::string& aPath, int NbrePAttendu) {
  std::string result;
  if (fLoaded) {
    const TPatterns patterns = SplitPath(aPath);
    const TPattern& last = patterns.back();
    // A last pattern with a value selects a record; it is never read.
    if (!last.fHasValue) {
      WalkToLastPattern(fMainDB.document_element(), patterns, 0, 0, [&](pugi::xml_node Parent) {
        if (const TFlatText* flat = FlatTextOf(Parent)) {
          ForEachFlatCandidate(*flat, last, [&result](const xmldb_flat::TField& Field) {
            if (Field.fText.empty()) return;
            result += ';';
            xmldb_flat::AppendUnescaped(result, Field.fText);
          });
          return;
        }
        ForEachCandidate(Parent, last, [&](pugi::xml_node Field) {
          if (const char* value = SingleContentOf(Field)) {
            result += ';';
            result += value;
          }
          return true;
        });
      });
    }
  }
  TrimFieldSeparators(result);
  if (NbrePAttendu != -1) {
    int count = SM.FieldCount(result, ';');
    if (count != NbrePAttendu)
      M.Warning("TXMLDBManager.GET: ", aPath, "//", NbrePAttendu, " champs attendus, ", count,
                " champs retournes");
  }
  return result;
}

std::size_t TXMLDBManager::Count(const std::string& aPath) {
  std::size_t count = 0;
  if (!fLoaded) return count;
  const TPatterns patterns = SplitPath(aPath);
  WalkToLastPattern(fMainDB.document_element(), patterns, 0, 0, [&](pugi::xml_node Parent) {
    if (const TFlatText* flat = FlatTextOf(Parent)) {
      ForEachFlatCandidate(*flat, patterns.back(), [&count](const xmldb_flat::TField&) { ++count; });
      return;
    }
    ForEachCandidate(Parent, patterns.back(), [&count](pugi::xml_node) {
      ++count;
      return true;
    });
  });
  return count;
}

std::vector<std::string> TXMLDBManager::GetMany(const std::vector<std::string>& aPaths) {
  std::vector<std::string> results(aPaths.size());
  if (!fLoaded || aPaths.empty()) return results;
  std::vector<TPatterns> split;
  split.reserve(aPaths.size());
  for (const std::string& path : aPaths) split.push_back(SplitPath(path));
  const TPatterns& first = split.front();
  auto sharesTheWalk = [&first](const TPatterns& Patterns) {
    const TPattern& last = Patterns.back();
    return Patterns.size() == first.size() && !last.fEmpty && !last.fHasValue &&
           std::equal(Patterns.begin(), Patterns.end() - 1, first.begin());
  };
  if (!std::all_of(split.begin(), split.end(), sharesTheWalk)) {
    for (std::size_t f = 0; f < aPaths.size(); ++f) results[f] = Get(aPaths[f], -1);
    return results;
  }
  std::vector<const std::string*> names;
  for (const TPatterns& patterns : split) names.push_back(&patterns.back().fField);
  // Lists read again are about as long as the last time: room for that, plus some growth, spares
  // copying them as they grow.
  fGetManySizes.resize(results.size());
  for (std::size_t f = 0; f < results.size(); ++f)
    results[f].reserve(fGetManySizes[f] + fGetManySizes[f] / 16);
  // Each field element is looked at once, and its value goes to every path that names it, in the
  // order in which that path's own walk would have met it.
  WalkToLastPattern(fMainDB.document_element(), first, 0, 0, [&](pugi::xml_node Parent) {
    if (const TFlatText* flat = FlatTextOf(Parent)) {
      xmldb_flat::ForEachField(flat->View(), [&](const xmldb_flat::TField& field) {
        for (std::size_t f = 0; f < names.size(); ++f) {
          if (!NameIs(field.fName, *names[f])) continue;
          if (field.fText.empty()) break;
          for (std::size_t g = f; g < names.size(); ++g) {
            if (g != f && *names[g] != *names[f]) continue;
            results[g] += ';';
            xmldb_flat::AppendUnescaped(results[g], field.fText);
          }
          break;
        }
        return true;
      });
      return;
    }
    for (pugi::xml_node child = Parent.first_child(); child; child = child.next_sibling()) {
      const char* name = child.name();
      for (std::size_t f = 0; f < names.size(); ++f) {
        if (!NameIs(name, *names[f])) continue;
        // A field is read only when its one content is its value; then it is read by every path of that name.
        const char* value = IsElement(child) ? SingleContentOf(child) : nullptr;
        if (value == nullptr) break;
        for (std::size_t g = f; g < names.size(); ++g) {
          if (g != f && *names[g] != *names[f]) continue;
          results[g] += ';';
          results[g] += value;
        }
        break;
      }
    }
  });
  for (std::size_t f = 0; f < results.size(); ++f) {
    TrimFieldSeparators(results[f]);
    fGetManySizes[f] = results[f].size();
  }
  return results;
}

std::optional<std::vector<std::string_view>> TXMLDBManager::AlignedFieldValues(
    const std::string& aContainer, const std::string& aRecord,
    const std::vector<std::string>& aFields) const {
  std::vector<std::string_view> values;
  fUnescaped.clear();
  if (!fLoaded) return values;
  const std::size_t nbFields = aFields.size();
  std::vector<std::string_view> row(nbFields);
  // Records usually hold the fields in the order asked: the field after the last one found is tried
  // first (when no name is asked twice, it is the only one that can match).
  const bool distinctFields = std::set<std::string_view>(aFields.begin(), aFields.end()).size() == nbFields;
  const auto fieldOf = [&](const auto& name, std::size_t guess) {
    if (distinctFields && guess < nbFields && NameIs(name, aFields[guess])) return guess;
    std::size_t f = 0;
    while (f < nbFields && !NameIs(name, aFields[f])) ++f;
    return f;
  };
  // A field read here is one the lists read too (an element whose one child is its text); each record
  // must give every list exactly one entry, so that the lists stay lined up record by record.
  const auto readFlatRecord = [&](const TFlatText& Record) {
    std::size_t guess = 0;
    return xmldb_flat::ForEachField(Record.View(), [&](const xmldb_flat::TField& field) {
      const std::size_t f = fieldOf(field.fName, guess);
      if (f == nbFields) return true;
      guess = f + 1;
      // Unescaping makes no ';'.
      if (row[f].data() != nullptr || field.fText.empty() || field.fText.find(';') != std::string_view::npos)
        return false;
      row[f] = field.fText;
      if (xmldb_flat::NeedsUnescaping(field.fText)) {
        std::string& value = fUnescaped.emplace_back();
        xmldb_flat::AppendUnescaped(value, field.fText);
        row[f] = value;
      }
      return true;
    });
  };
  auto readRecord = [&](pugi::xml_node Record) {
    std::fill(row.begin(), row.end(), std::string_view());
    const TFlatText* flat = FlatTextOf(Record);
    std::size_t guess = 0;
    if (flat != nullptr && !readFlatRecord(*flat)) return false;
    for (pugi::xml_node child = Record.first_child(); flat == nullptr && child;
         child = child.next_sibling()) {
      const std::size_t f = fieldOf(child.name(), guess);
      if (f == nbFields) continue;
      guess = f + 1;
      if (row[f].data() != nullptr || !IsElement(child)) return false;
      const char* value = OnlyText(child);
      if (value == nullptr || *value == '\0' || std::strchr(value, ';') != nullptr) return false;
      row[f] = value;
    }
    return std::none_of(row.begin(), row.end(), [](std::string_view v) { return v.data() == nullptr; });
  };
  const pugi::xml_node root = fMainDB.document_element();
  // Room for every record's values from the start: a list grown by doubling would copy itself and fault in
  // twice the memory. The code index tells how many records there are; while it is being built beside
  // (at start-up) the container's children are counted, a walk far shorter than the read that follows.
  std::size_t records = 0;
  for (pugi::xml_node container = root.first_child(); container; container = container.next_sibling()) {
    if (!NameMatches(container, aContainer)) continue;
    auto index = fCodeIndex.find(container.internal_object());
    if (index != fCodeIndex.end()) {
      records += index->second.Size();
    } else {
      for (pugi::xml_node record = container.first_child(); record; record = record.next_sibling()) ++records;
    }
  }
  values.reserve(records * nbFields);
  for (pugi::xml_node container = root.first_child(); container; container = container.next_sibling()) {
    if (!NameMatches(container, aContainer)) continue;
    for (pugi::xml_node record = container.first_child(); record; record = record.next_sibling()) {
      if (!NameMatches(record, aRecord)) continue;
      if (!readRecord(record)) return std::nullopt;
      values.insert(values.end(), row.begin(), row.end());
    }
  }
  return values;
}

// ---- Put ----

std::string TXMLDBManager::Put(const std::string& aPath) {
  if (!fLoaded) return std::string();
  const std::uint64_t touches = fTouches;
  std::string result = PutAt(fMainDB.document_element(), SplitPath(aPath), 0, 0);
  KeepChange(false, aPath, touches);
  return result;
}

pugi::xml_node TXMLDBManager::CreateChild(pugi::xml_node Node, const TPattern& Pattern, bool WithAttribute) {
  if (!IsValidName(Pattern.fField) || (WithAttribute && !IsValidName(Pattern.fAttribute))) {
    M.Warning("TXMLDBManager.PUT: nom d'element ou d'attribut invalide :", Pattern.fField,
              Pattern.fAttribute);
    return pugi::xml_node();
  }
  pugi::xml_node created = Node.append_child(Pattern.fField.c_str());
  if (!created) return created;
  Touch(created);
  if (WithAttribute) {
    std::string_view value = StoredText(Pattern.fValue);
    created.append_attribute(Pattern.fAttribute.c_str()).set_value(value.data(), value.size());
  }
  pugi::xml_node root = fMainDB.document_element();
  if (fCodeIndexAwaited) {
    // Until the index is installed every lookup scans, and AdoptCodeIndex builds it afresh.
  } else if (Node == root) {
    fCodeIndex[created.internal_object()];
  } else if (Node.parent() == root) {
    IndexRecord(Node, created);
  }
  if (Node.parent() == root) NoteAddedRecord(Node, created);
  return created;
}

void TXMLDBManager::SetOnlyText(pugi::xml_node Element, const std::string& Value) {
  Open(Element);
  std::string_view value = StoredText(Value);
  if (HasOwnText(Element) && !Element.first_child()) {
    if (value != Element.value()) {
      Element.text().set(value.data(), value.size());  // the empty value empties the element
      Touch(Element);
    }
    return;
  }
  pugi::xml_node only = Element.first_child();
  if (!only) {
    // An empty value leaves the element empty, as it reads back from the file.
    if (value.empty()) return;
    Element.append_child(pugi::node_pcdata).set_value(value.data(), value.size());
    Touch(Element);
  } else if (only.next_sibling() || HasOwnText(Element)) {
    std::cout << "NosqlServer_Unit:TNoSqlServer_Form.PUT: multichamp texte" << std::endl;
  } else if (IsText(only)) {
    if (value.empty()) {
      Element.remove_child(only);
      Touch(Element);
    } else if (value != only.value()) {
      only.set_value(value.data(), value.size());
      Touch(Element);
    }
  }
}

std::string TXMLDBManager::PutAt(pugi::xml_node Node, const TPatterns& Patterns, std::size_t I, int Depth) {
  if (I >= Patterns.size() || Patterns[I].fEmpty) {
    std::cout << "Remontée arborescence interdite pour le PUT" << std::endl;
    return std::string();
  }
  if (Depth > kMaxPathDepth) return std::string();
  Open(Node);
  const TPattern& pattern = Patterns[I];
  const bool last = I + 1 == Patterns.size();
  std::string result;
  if (pattern.fHasValue && last) {
    // Final value: every field of that name is written.
    bool found = false;
    for (pugi::xml_node child = Node.first_child(); child; child = child.next_sibling()) {
      if (!NameMatches(child, pattern.fField)) continue;
      found = true;
      SetOnlyText(child, pattern.fValue);
      result = "ok";
    }
    if (!found) {
      pugi::xml_node created = CreateChild(Node, pattern, false);
      if (created) SetOnlyText(created, pattern.fValue);
    }
    return result;
  }
  // Descend by name, or into the records whose attribute (or, never issued, whose text) matches.
  TPattern selector = pattern;
  if (!selector.fHasValue) selector.fHasAttribute = false;
  std::vector<pugi::xml_node> matches = Candidates(Node, selector);
  for (pugi::xml_node child : matches) result = PutAt(child, Patterns, I + 1, Depth + 1);
  if (matches.empty()) {
    pugi::xml_node created = CreateChild(Node, pattern, pattern.fHasAttribute && pattern.fHasValue);
    if (!created) return result;
    if (pattern.fHasValue && !pattern.fHasAttribute) SetOnlyText(created, pattern.fValue);
    result = PutAt(created, Patterns, I + 1, Depth + 1);
  }
  return result;
}

// ---- Delete ----

std::string TXMLDBManager::Delete(const std::string& aPath) {
  if (!fLoaded) return std::string();
  fPendingRemovals.clear();
  fPendingSet.clear();
  DeleteAt(fMainDB.document_element(), SplitPath(aPath), 0, 0);
  // A node inside another removed node goes with it; decide before anything is freed.
  std::vector<pugi::xml_node> outermost;
  for (pugi::xml_node node : fPendingRemovals)
    if (!IsPendingRemoval(node.parent())) outermost.push_back(node);
  fPendingRemovals.clear();
  fPendingSet.clear();
  const std::uint64_t touches = fTouches;
  for (pugi::xml_node node : outermost) RemoveNode(node);
  KeepChange(true, aPath, touches);
  return std::string();
}

bool TXMLDBManager::IsPendingRemoval(pugi::xml_node Node) const {
  if (fPendingSet.empty()) return false;
  for (pugi::xml_node a = Node; a; a = a.parent())
    if (fPendingSet.count(a.internal_object()) != 0) return true;
  return false;
}

void TXMLDBManager::RemoveNode(pugi::xml_node Node) {
  pugi::xml_node parent = Node.parent();
  pugi::xml_node root = fMainDB.document_element();
  if (parent == root) {
    fCodeIndex.erase(Node.internal_object());
  } else if (parent.parent() == root) {
    pugi::xml_attribute code = Node.attribute(kCodeAttribute);
    auto container = fCodeIndex.find(parent.internal_object());
    if (code && container != fCodeIndex.end()) container->second.Remove(Node, code.value());
  }
  Touch(Node);
  if (parent.parent() == root) {
    fChangedRecords.erase(Node.internal_object());
    fRemovedCodes.insert(Node.attribute(kCodeAttribute).value());
  }
  // Records inside a removed container leave texts keyed by nodes about to be freed.
  if (parent == root || Node == root) fWrittenTextStale = true;
  ForgetRecordsUnder(Node);
  if (parent.parent() == root) NoteRemovedRecord(Node);
  parent.remove_child(Node);
}

pugi::xml_node TXMLDBManager::RecordOf(pugi::xml_node Node) const {
  pugi::xml_node root = fMainDB.document_element();
  for (; Node; Node = Node.parent()) {
    pugi::xml_node parent = Node.parent();
    if (!parent) return pugi::xml_node();
    if (parent.parent() == root) return Node;
  }
  return pugi::xml_node();
}

void TXMLDBManager::Touch(pugi::xml_node Node) {
  fDirty = true;
  ++fTouches;
  fUnescaped.clear();
  if (fCodeIndexAwaited) fChangedWhileIndexAwaited = true;
  if (pugi::xml_node changed = RecordOf(Node)) {
    fChangedRecords.insert(changed.internal_object());
    fOpened.erase(changed.internal_object());  // its text is stale
  } else {
    fChangedAboveRecords = true;
  }
  if (fWrittenTextStale) return;
  pugi::xml_node record = RecordOf(Node);
  if (record)
    fTouchedRecords.insert(record.internal_object());
  else
    fWrittenTextStale = true;
}

void TXMLDBManager::DeleteAt(pugi::xml_node Node, const TPatterns& Patterns, std::size_t I, int Depth) {
  while (I < Patterns.size() && Patterns[I].fEmpty) {
    if (Node == fMainDB.document_element()) return;
    Node = Node.parent();
    ++I;
  }
  if (I >= Patterns.size() || Depth > kMaxPathDepth) return;
  const TPattern& pattern = Patterns[I];
  const bool last = I + 1 == Patterns.size();
  TPattern selector = pattern;
  if (!selector.fHasValue) selector.fHasAttribute = false;
  // Nothing is removed during the walk, so the candidates can be visited as they are found.
  ForEachCandidate(Node, selector, [&](pugi::xml_node Child) {
    if (IsPendingRemoval(Child)) return true;
    if (last && (!pattern.fHasValue || pattern.fHasAttribute)) {
      // A final field or record: only the first one goes.
      fPendingRemovals.push_back(Child);
      fPendingSet.insert(Child.internal_object());
      return false;
    }
    DeleteAt(Child, Patterns, I + 1, Depth + 1);
    return true;
  });
}

// ---- Save ----

// One write's walk through the records in document order, beside the runs of the last save: a record
// unchanged since is found at the cursor and taken where its text already lies; the rest (changed
// records, the tags around the records) is written into the write's own new text.
class TXMLDBManager::TRecordCopy {
 public:
  explicit TRecordCopy(const TXMLDBManager& aStore) : fStore(aStore) {
    fRuns.reserve(fStore.fWrittenRuns.size() + 16);
  }

  // Adds the record's text after what out holds: the last save's text when unchanged, else written.
  void Append(std::string& out, pugi::xml_node aContainer, pugi::xml_node aRecord, std::size_t aDepth) {
    pugi::xml_node_struct* node = aRecord.internal_object();
    pugi::xml_node_struct* container = aContainer.internal_object();
    const TTextRun* written = FindUnchanged(node);
    Finish(out);
    if (written != nullptr) {
      fRuns.push_back({node, container, written->fData, 0, written->fLength});
      return;
    }
    const std::size_t offset = out.size();
    fStore.AppendSubtree(out, aRecord, aDepth, nullptr);
    fRuns.push_back({node, container, nullptr, offset, out.size() - offset});
    fNewTextEnd = out.size();
  }

  // Makes what out gained since the last run a run of its own (the tags between records).
  void Finish(const std::string& out) {
    if (out.size() == fNewTextEnd) return;
    fRuns.push_back({nullptr, nullptr, nullptr, fNewTextEnd, out.size() - fNewTextEnd});
    fNewTextEnd = out.size();
  }

  struct TMark {
    std::size_t fRuns;
    std::size_t fNext;
    std::size_t fNewTextEnd;
  };
  TMark Mark() const { return {fRuns.size(), fNext, fNewTextEnd}; }
  // Forgets the runs added since the mark (the caller takes back the text out gained since).
  void Rewind(const TMark& aMark) {
    fRuns.resize(aMark.fRuns);
    fNext = aMark.fNext;
    fNewTextEnd = aMark.fNewTextEnd;
  }

  const std::vector<TPendingRun>& Runs() const { return fRuns; }

 private:
  // The last save's run of node when the record has not been touched since; the cursor skips the
  // runs between records and those of records touched (changed or removed) since.
  const TTextRun* FindUnchanged(pugi::xml_node_struct* aNode) {
    const std::vector<TTextRun>& written = fStore.fWrittenRuns;
    const auto& touched = fStore.fTouchedRecords;
    if (fStore.fWrittenTextStale || touched.count(aNode) != 0) return nullptr;
    while (fNext < written.size() &&
           (written[fNext].fNode == nullptr || touched.count(written[fNext].fNode) != 0))
      ++fNext;
    // The walk to the next record waits on memory at every step; the last save says which records
    // come next, so they are fetched ahead.
    if (fNext + kFetchAhead < written.size()) {
      const char* ahead = reinterpret_cast<const char*>(written[fNext + kFetchAhead].fNode);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 63);
    }
    if (fNext < written.size() && written[fNext].fNode == aNode) return &written[fNext++];
    return nullptr;  // out of step with the last save (not expected): written afresh, still right
  }

  static constexpr std::size_t kFetchAhead = 16;
  const TXMLDBManager& fStore;
  std::vector<TPendingRun> fRuns;
  std::size_t fNext = 0;
  std::size_t fNewTextEnd = 0;
};

std::string TXMLDBManager::XMLText() const {
  std::string text;
  for (std::string_view piece : WriteXMLText()) text += piece;
  return text;
}

std::string TXMLDBManager::RecordsText(const std::string& aContainer, const std::string& aRecord,
                                       const std::string& aCode) const {
  std::string text;
  const pugi::xml_node root = fMainDB.document_element();
  for (pugi::xml_node container = root.first_child(); container; container = container.next_sibling()) {
    if (!NameMatches(container, aContainer)) continue;
    const auto index = fCodeIndexEnabled ? fCodeIndex.find(container.internal_object()) : fCodeIndex.end();
    if (index != fCodeIndex.end()) {
      index->second.ForEach(aCode, [&](pugi::xml_node record) {
        if (NameMatches(record, aRecord)) AppendSubtree(text, record, 2, nullptr);
        return true;
      });
      continue;
    }
    for (pugi::xml_node record = container.first_child(); record; record = record.next_sibling())
      if (NameMatches(record, aRecord) && aCode == record.attribute(kCodeAttribute).value())
        AppendSubtree(text, record, 2, nullptr);
  }
  return text;
}

std::vector<std::string> TXMLDBManager::RecordCodes(const std::string& aContainer,
                                                    const std::string& aRecord) const {
  std::vector<std::string> codes;
  std::unordered_set<std::string_view> seen;
  const pugi::xml_node root = fMainDB.document_element();
  for (pugi::xml_node container = root.first_child(); container; container = container.next_sibling()) {
    if (!NameMatches(container, aContainer)) continue;
    for (pugi::xml_node record = container.first_child(); record; record = record.next_sibling()) {
      if (!NameMatches(record, aRecord)) continue;
      const char* code = record.attribute(kCodeAttribute).value();
      if (seen.insert(code).second) codes.emplace_back(code);
    }
  }
  return codes;
}

std::vector<std::string> TXMLDBManager::ChangedCodes() const {
  std::unordered_set<std::string> codes = fRemovedCodes;
  for (pugi::xml_node_struct* record : fChangedRecords)
    codes.insert(pugi::xml_node(record).attribute(kCodeAttribute).value());
  std::vector<std::string> sorted(codes.begin(), codes.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

void TXMLDBManager::ForgetChangedCodes() {
  fChangedRecords.clear();
  fRemovedCodes.clear();
  fChangedAboveRecords = false;
}

void TXMLDBManager::ForgetWrittenText() const {
  AwaitLentText();
  // The texts stay: the records kept flat lie in them. The next write gathers them.
  fWrittenRuns.clear();
  fTouchedRecords.clear();
  fRemovedRecords.clear();
  fAddedRecords.clear();
  fRecordsTangled = false;
  fWrittenTextStale = true;
}

std::vector<std::string_view> TXMLDBManager::LendXMLText() const {
  return WriteXMLText();
}

std::vector<std::string_view> TXMLDBManager::WriteXMLText() const {
  AwaitLentText();
  std::string text;
  if (std::optional<std::vector<TPendingRun>> runs = RunsFromLastSave(text)) {
    KeepWrittenRuns(std::move(text), *runs);
    return WrittenPieces();
  }
  text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  TRecordCopy copy(*this);
  if (pugi::xml_node root = fMainDB.document_element())
    AppendSubtree(text, root, 0, fRecordTextCacheEnabled ? &copy : nullptr);
  copy.Finish(text);
  KeepWrittenRuns(std::move(text), copy.Runs());
  return WrittenPieces();
}

void TXMLDBManager::KeepWrittenRuns(std::string text, const std::vector<TPendingRun>& runs) const {
  const bool copied =
      std::any_of(runs.begin(), runs.end(), [](const auto& run) { return run.fData != nullptr; });
  fTextBytes += text.size();
  fTexts.push_back(std::move(text));
  const char* newText = fTexts.back().data();
  fWrittenRuns.clear();
  fWrittenRuns.reserve(runs.size());
  std::size_t runBytes = 0;
  std::size_t flatWritten = 0;  // records kept flat whose text now lies in the new text
  for (const TPendingRun& run : runs) {
    const char* data = run.fData != nullptr ? run.fData : newText + run.fOffset;
    fWrittenRuns.push_back({run.fNode, run.fContainer, data, run.fLength});
    runBytes += run.fLength;
    if (run.fData != nullptr || run.fNode == nullptr) continue;
    KeepWrittenRecord(run.fNode, {data, static_cast<std::uint32_t>(run.fLength)});
    if (fFlat.Find(run.fNode) != nullptr) ++flatWritten;
  }
  // Records made trees only to be read were taken unchanged: they go back to the text they lie in.
  for (const auto& [record, flatText] : fOpened) Collapse(pugi::xml_node(record), flatText);
  fOpened.clear();
  // Nothing refers to the earlier texts any more when every run and every record kept flat lies in
  // the new one.
  if (!copied && flatWritten == fFlat.Size()) {
    fTexts.erase(fTexts.begin(), fTexts.end() - 1);
    fTextBytes = fTexts.back().size();
  }
  fTouchedRecords.clear();
  fRemovedRecords.clear();
  fAddedRecords.clear();
  fRecordsTangled = false;
  fWrittenTextStale = !fRecordTextCacheEnabled;
  // The texts written since the first are gathered when they are many; all of them when old versions
  // of records take much room.
  const bool wasteful = fTextBytes - runBytes > runBytes / 4 + fMinWastedBytes;
  if (fRecordTextCacheEnabled && fTexts.size() > 1 && (fTexts.size() > fMaxWrittenTexts || wasteful))
    GatherWrittenText(/*aKeepFirst=*/!wasteful);
}

void TXMLDBManager::KeepWrittenRecord(pugi::xml_node_struct* aRecord, TFlatText aText) const {
  fOpened.erase(aRecord);
  if (TFlatText* flat = fFlat.Find(aRecord)) {
    *flat = aText;
    return;
  }
  if (fForm == TRecordForm::Compact && xmldb_flat::IsFlatRecord(aText.View()))
    Collapse(pugi::xml_node(aRecord), aText);
}

// Runs that lie end to end in memory make one piece.
std::vector<std::string_view> TXMLDBManager::WrittenPieces() const {
  std::vector<std::string_view> pieces;
  for (const TTextRun& run : fWrittenRuns) {
    if (!pieces.empty() && pieces.back().data() + pieces.back().size() == run.fData)
      pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + run.fLength);
    else
      pieces.emplace_back(run.fData, run.fLength);
  }
  return pieces;
}

void TXMLDBManager::GatherWrittenText(bool aKeepFirst) const {
  // The first text (the file's as read, or the last whole gathering) is by far the largest: kept, it
  // is not copied again, and only the runs written since are gathered.
  const std::string_view first = aKeepFirst ? std::string_view(fTexts.front()) : std::string_view();
  const auto inFirst = [&first](const char* data) {
    return !first.empty() && data >= first.data() && data < first.data() + first.size();
  };
  std::size_t size = 0;
  for (const TTextRun& run : fWrittenRuns)
    if (!inFirst(run.fData)) size += run.fLength;
  std::string text;
  text.reserve(size);
  std::vector<std::size_t> offsets;
  offsets.reserve(fWrittenRuns.size());
  for (const TTextRun& run : fWrittenRuns) {
    offsets.push_back(text.size());
    if (!inFirst(run.fData)) text.append(run.fData, run.fLength);
  }
  fTexts.erase(aKeepFirst ? fTexts.begin() + 1 : fTexts.begin(), fTexts.end());
  fTexts.push_back(std::move(text));
  const char* gathered = fTexts.back().data();
  for (std::size_t i = 0; i < fWrittenRuns.size(); ++i) {
    TTextRun& run = fWrittenRuns[i];
    if (inFirst(run.fData)) continue;
    run.fData = gathered + offsets[i];
    if (run.fNode == nullptr) continue;
    if (TFlatText* flat = fFlat.Find(run.fNode)) flat->fData = run.fData;
  }
  fTextBytes = first.size() + size;
}

void TXMLDBManager::AppendSubtree(std::string& out, pugi::xml_node Top, std::size_t TopDepth,
                                  TRecordCopy* Copy) const {
  constexpr std::size_t kContainerDepth = 1;  // root, container, record
  struct TStep {
    pugi::xml_node fNode;
    std::size_t fDepth;
    bool fClosing;
  };
  std::vector<TStep> steps{{Top, TopDepth, false}};
  while (!steps.empty()) {
    TStep step = steps.back();
    steps.pop_back();
    if (const TFlatText* flat = step.fDepth == kRecordDepth ? FlatTextOf(step.fNode) : nullptr) {
      out.append(flat->View());
      continue;
    }
    out.append(step.fDepth * 2, ' ');
    if (step.fClosing) {
      out += "</";
      out += step.fNode.name();
      out += ">\r\n";
      continue;
    }
    AppendStartTag(out, step.fNode);
    pugi::xml_node first = step.fNode.first_child();
    const bool ownText = HasOwnText(step.fNode);
    if (first && !ownText && Copy != nullptr && step.fDepth == kContainerDepth &&
        AppendRecords(out, step.fNode, step.fDepth + 1, *Copy)) {
      steps.push_back({step.fNode, step.fDepth, true});
      continue;
    }
    bool onlyElements = !ownText;
    for (pugi::xml_node c = first; c && onlyElements; c = c.next_sibling()) onlyElements = IsElement(c);
    if (!first && !ownText) {
      out += "/>\r\n";
    } else if (onlyElements) {
      out += ">\r\n";
      steps.push_back({step.fNode, step.fDepth, true});
      for (pugi::xml_node c = step.fNode.last_child(); c; c = c.previous_sibling())
        steps.push_back({c, step.fDepth + 1, false});
    } else {
      out += '>';
      // Records written inline are written from their trees.
      if (step.fDepth < kRecordDepth) OpenRecordsUnder(step.fNode);
      AppendInline(out, step.fNode);
      out += "</";
      out += step.fNode.name();
      out += ">\r\n";
    }
  }
}

bool TXMLDBManager::AppendRecords(std::string& out, pugi::xml_node Container, std::size_t Depth,
                                  TRecordCopy& Copy) const {
  // One pass over the records, which also checks that the container holds only elements: a
  // container with text of its own is written inline instead, and what was added is taken back.
  const std::size_t mark = out.size();
  const TRecordCopy::TMark copyMark = Copy.Mark();
  out += ">\r\n";
  for (pugi::xml_node record = Container.first_child(); record; record = record.next_sibling()) {
    if (!IsElement(record)) {
      Copy.Rewind(copyMark);
      out.resize(mark);
      return false;
    }
    Copy.Append(out, Container, record, Depth);
  }
  return true;
}

bool TXMLDBManager::Save() {
  if (!fLoaded || !fDirty) return true;
  if (!fFiles.ReplaceFileDurably(fDbFileName, WriteXMLText())) {
    M.Error("TXMLDBManager.Save: impossible d'ecrire le fichier", fDbFileName);
    return false;
  }
  fDirty = false;
  return true;
}
