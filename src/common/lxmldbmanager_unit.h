#pragma once
// One XML index of document headers (./Data/Factures.xml, Devis.xml, Avoirs.xml) held in memory and
// read and changed through dotted path queries: "factures.facture-code=FA36001.port=15".
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/lpointer_map.h"
#include "platform/files.h"

class TXMLDBManager {
 public:
  // The records of one container by code attribute value, duplicates included, in document order. Its
  // keys are the records' own code texts in the tree (a record's code attribute is set once, when the
  // record is made, and the record leaves the index before it leaves the tree), and a code held by one
  // record (nearly every code) takes no list: an office's index is a million codes. The first record of
  // each code lies in one array with the code's hash (open addressing), its code read from the record.
  class TCodeIndex {
   public:
    void Reserve(std::size_t aCount) {
      if (Capacity(aCount) > fSlots.size()) Rehash(Capacity(aCount));
    }
    // The number of codes.
    std::size_t Size() const { return fSize; }
    // Adds aRecord after the records of its code aCode (its code attribute's text).
    void Add(pugi::xml_node aRecord, const char* aCode);
    void Remove(pugi::xml_node aRecord, const char* aCode);
    // Calls Visit(record) on the records of aCode in document order until it returns false; false when
    // Visit stopped.
    template <class TVisit>
    bool ForEach(std::string_view aCode, TVisit&& Visit) const {
      const std::size_t first = Find(aCode, std::hash<std::string_view>()(aCode));
      if (first == kNone) return true;
      if (!Visit(pugi::xml_node(fSlots[first].fRecord))) return false;
      if (fMore.empty()) return true;
      const auto more = fMore.find(aCode);
      if (more == fMore.end()) return true;
      for (pugi::xml_node record : more->second)
        if (!Visit(record)) return false;
      return true;
    }

   private:
    struct TSlot {
      pugi::xml_node_struct* fRecord = nullptr;
      std::size_t fHash = 0;
    };
    static constexpr std::size_t kNone = ~std::size_t{0};
    // A power of two with an eighth of it free at least.
    static std::size_t Capacity(std::size_t aCount) {
      std::size_t capacity = 16;
      while (capacity - capacity / 8 < aCount) capacity *= 2;
      return capacity;
    }
    static std::string_view CodeOf(pugi::xml_node_struct* aRecord);
    // The slot of aCode's first record, or kNone.
    std::size_t Find(std::string_view aCode, std::size_t aHash) const;
    void Insert(pugi::xml_node_struct* aRecord, std::size_t aHash);
    void EraseSlot(std::size_t aSlot);
    void Rehash(std::size_t aCapacity);
    std::size_t Next(std::size_t i) const { return (i + 1) & (fSlots.size() - 1); }

    std::vector<TSlot> fSlots;
    std::size_t fSize = 0;
    // Code -> the records after the first, for the codes held by several.
    std::unordered_map<std::string_view, std::vector<pugi::xml_node>> fMore;
  };
  // Container element -> its code index.
  using TCodeIndexes = std::unordered_map<pugi::xml_node_struct*, TCodeIndex>;

  // How the records are held. Compact: a record in the flat form the store writes (one level of fields
  // holding texts, the code attribute alone) is kept as its written text, read when asked and made a tree
  // of nodes only while a change or an unusual path needs one; the file's own text is the first save's.
  // Tree: every record is a tree of nodes (tests compare the two).
  enum class TRecordForm { Compact, Tree };

  // Parses DbFileName, read through aFiles (not owned; they must outlive the store), which Save and
  // Reload use too: a save inside a request joins the request's transaction. A missing or malformed
  // file leaves the store unloaded: IsLoaded() is false, LoadError() names the file and the fault, and
  // every query finds nothing and Save writes nothing. Without WithCodeIndex the lookups by code scan
  // their container until AdoptCodeIndex.
  TXMLDBManager(platform::TFiles& aFiles, const std::string& DbFileName, bool WithCodeIndex = true,
                TRecordForm aForm = TRecordForm::Compact);
  // The store of DbFileName, or nullptr with *Error set when the file cannot be loaded.
  static std::unique_ptr<TXMLDBManager> Create(platform::TFiles& aFiles, const std::string& DbFileName,
                                               std::string* Error = nullptr, bool WithCodeIndex = true,
                                               TRecordForm aForm = TRecordForm::Compact);
  // The code index of the tree as it stands. It only reads the tree: a second thread may build it while
  // this one reads the store, as long as nothing changes the store meanwhile.
  TCodeIndexes BuildCodeIndex() const;
  // Installs an index that BuildCodeIndex gave for a store opened without one. Should the store have
  // changed since it was opened, the index is built again here instead.
  void AdoptCodeIndex(TCodeIndexes anIndex);
  bool AwaitsCodeIndex() const { return fCodeIndexAwaited; }
  // Writes the tree back (as Save) when it changed since the last save, unless it is journalled.
  virtual ~TXMLDBManager();
  TXMLDBManager(const TXMLDBManager&) = delete;
  TXMLDBManager& operator=(const TXMLDBManager&) = delete;

  bool IsLoaded() const { return fLoaded; }
  const std::string& LoadError() const { return fLoadError; }
  const std::string& DbFileName() const { return fDbFileName; }

  // Queries read and change the tree in memory only; Save writes it. An unloaded store answers them
  // empty and changes nothing.
  //
  // The ';'-joined values that aPath selects, in document order, outer ';' removed (a path ending on a
  // "name=value" pattern selects records and reads nothing). When NbrePAttendu is not -1 and the number
  // of fields differs, warns; the values are returned in every case.
  std::string Get(const std::string& aPath, int NbrePAttendu);
  // The number of elements aPath selects, empty or not: "factures.facture-code=FA36001" counts the
  // records of that code attribute whatever fields they hold, "factures.facture.code" the code fields.
  std::size_t Count(const std::string& aPath);
  // Several whole-index reads at once: element f is exactly Get(aPaths[f], -1). Paths that differ only
  // in a last pattern that is a plain name ("factures.facture.code", "factures.facture.date") are
  // answered in one walk of the records; any other set is answered one Get per path.
  std::vector<std::string> GetMany(const std::vector<std::string>& aPaths);
  // The values of aFields in every record aContainer.aRecord, record by record in file order:
  // aFields.size() views per record, into the store (valid until it next changes, writes its text or
  // is asked again). They are the
  // whole-index lists aContainer.aRecord.<field> lined up by record, read in one walk. Empty optional
  // when some record does not hold each of those fields exactly once as a plain text without ';' (a
  // missing, empty or repeated field, or a value that the lists would cut in two): the lists then do
  // not line up, and only they say what the index holds.
  std::optional<std::vector<std::string_view>> AlignedFieldValues(
      const std::string& aContainer, const std::string& aRecord,
      const std::vector<std::string>& aFields) const;
  // Writes the value of the last pattern into that field of every record the path leads to, creating
  // the containers, records and fields that are missing (an empty value empties the field). "ok" when an
  // existing field was rewritten, empty otherwise. A name that cannot be an XML name is reported and
  // not created; a walk that meets an empty pattern (a climb) stops there, with a line on standard output.
  std::string Put(const std::string& aPath);
  // Under each element the path leads to, removes the first field or record its last pattern names
  // (with what it holds). Always returns the empty text; reports nothing.
  std::string Delete(const std::string& aPath);
  // Replaces the file atomically and durably with the tree; does nothing when nothing changed since
  // the last save. False (reported through the messenger) when the file could not be written.
  bool Save();
  bool IsDirty() const { return fDirty; }
  // Forgets every change since the last save by reading the file again (a request whose files could
  // not be written is undone this way). False, with LoadError() set, when the file cannot be read.
  bool Reload();
  // The exact text that Save writes.
  std::string XMLText() const;
  // The same text in pieces that lie in texts the store keeps (see WriteXMLText): valid until the store
  // next writes its text, reloads or is destroyed. Each of these first calls the guard set by
  // SetLentTextGuard, which waits until whoever was lent the pieces is done with them.
  std::vector<std::string_view> LendXMLText() const;
  void SetLentTextGuard(std::function<void()> aGuard) { fLentTextGuard = std::move(aGuard); }

  // A journalled store keeps, from SetJournaled(true) on, every Put and Delete that changed the tree:
  // done again in the same order on the tree as it stood before them (as the file it would save reads
  // back), they give the same tree and the same text. Its destructor does not save: its file is a
  // checkpoint that its owner brings up to date, and the journal holds what came after.
  struct TChange {
    bool fDelete = false;
    std::string fPath;
    bool operator==(const TChange&) const = default;
  };
  void SetJournaled(bool Journaled) {
    fJournaled = Journaled;
    fChanges.clear();
  }
  bool IsJournaled() const { return fJournaled; }
  // The changes kept since the last call (or the last load), handed over.
  std::vector<TChange> TakeChanges() { return std::exchange(fChanges, {}); }
  // Makes the changes again without keeping them (a start replays its journal, a rollback what was
  // acknowledged since the file was written).
  void Replay(const std::vector<TChange>& aChanges);
  // The text that Save writes for the records aContainer.aRecord whose code attribute is aCode, in
  // document order (each record from its start tag at depth 2 to its end tag, lines ended by CR LF);
  // empty when there is none. Only reads the tree: several threads may ask at once.
  std::string RecordsText(const std::string& aContainer, const std::string& aRecord,
                          const std::string& aCode) const;
  // The code attributes of the records aContainer.aRecord, each once, in document order.
  std::vector<std::string> RecordCodes(const std::string& aContainer, const std::string& aRecord) const;
  // The code attributes of the records changed, added or removed since the last ForgetChangedCodes (or
  // the last load), and whether something above the records changed too (then any record may have).
  std::vector<std::string> ChangedCodes() const;
  bool ChangedAboveRecords() const { return fChangedAboveRecords; }
  void ForgetChangedCodes();

  // The lookup of records by code uses an index beside the tree; turning it off makes every query
  // scan the container (tests compare the two).
  void SetCodeIndexEnabled(bool Enabled) { fCodeIndexEnabled = Enabled; }
  // Save keeps each record's written text and writes again only the records changed since; turning
  // this off makes every save write every record (tests compare the two).
  // The texts written since the first are gathered into one when there are more than aMaxTexts of
  // them, and every text (the first too) when the old versions of records they hold are more than a
  // quarter of what is in use and more than aMinWastedBytes (tests gather often).
  void SetTextGathering(std::size_t aMaxTexts, std::size_t aMinWastedBytes) {
    fMaxWrittenTexts = aMaxTexts;
    fMinWastedBytes = aMinWastedBytes;
  }
  void SetRecordTextCacheEnabled(bool Enabled) {
    fRecordTextCacheEnabled = Enabled;
    ForgetWrittenText();
  }

 private:
  struct TPattern {
    std::string fField;
    std::string fAttribute;
    std::string fValue;
    bool fEmpty = false;
    bool fHasAttribute = false;
    bool fHasValue = false;
    bool operator==(const TPattern&) const = default;
  };
  using TPatterns = std::vector<TPattern>;

  void Load(bool WithCodeIndex);
  // Reads a file in the store's own layout without building the trees of its flat records; false, with
  // nothing kept, when the file is in another layout (aText is then given back).
  bool LoadCompact(std::string& aText);
  // Parses the whole text into one tree; false, with LoadError() set, when it is not well formed.
  bool LoadTree(std::string& aText);
  // The text of a record kept in the flat form.
  struct TFlatText {
    const char* fData;
    std::uint32_t fLength;
    std::string_view View() const { return {fData, fLength}; }
  };
  // The flat text of Node when it is a record kept so, else nullptr.
  const TFlatText* FlatTextOf(pugi::xml_node Node) const;
  // Makes a record kept flat a tree of nodes again (its text stays where it lies, for a later save that
  // finds it unchanged). Any other node is left as it is.
  void Open(pugi::xml_node Node) const;
  // Opens every record under Node for good (they are written inline, from their trees).
  void OpenRecordsUnder(pugi::xml_node Node) const;
  // Drops the record's nodes below it, keeping its text.
  void Collapse(pugi::xml_node Record, TFlatText aText) const;
  void ForgetRecordsUnder(pugi::xml_node Node);
  // Whether Node holds one text or one node and nothing else, and then the value read: the text, or the
  // empty text for a node. nullptr otherwise.
  const char* SingleContentOf(pugi::xml_node Node) const;
  // Calls Visit(field) on the fields of a flat record that Pattern selects, as ForEachCandidate does on
  // a tree.
  template <class TVisit>
  void ForEachFlatCandidate(const TFlatText& aRecord, const TPattern& Pattern, TVisit&& Visit) const;
  // After a write, the record whose run was written afresh: kept as that text when it is flat.
  void KeepWrittenRecord(pugi::xml_node_struct* aRecord, TFlatText aText) const;
  // The bytes of fTexts, and those of the last save's runs: the rest lies unused.
  mutable std::size_t fTextBytes = 0;
  static TPatterns SplitPath(const std::string& aPath);
  // A stretch of the text of the last save: a record's text (fNode set) or what lies between records
  // (the tags of the root and the containers). It lies in one of fTexts.
  struct TTextRun {
    pugi::xml_node_struct* fNode;
    pugi::xml_node_struct* fContainer;  // the record's container (null between records)
    const char* fData;
    std::size_t fLength;
  };
  // A run of a write in progress: where its text already lies (fData), or an offset into the write's
  // own new text (fData null).
  struct TPendingRun {
    pugi::xml_node_struct* fNode;
    pugi::xml_node_struct* fContainer;
    const char* fData;
    std::size_t fOffset;
    std::size_t fLength;
  };
  class TRecordCopy;
  // The whole text of the tree, in pieces that stay valid until the next write; remembered, with
  // where each record lies, for the next write to take the records unchanged since where they lie.
  std::vector<std::string_view> WriteXMLText() const;
  // The runs of a write made from the last save's runs alone, without walking the tree, when only
  // records were changed, removed or added (at the end of their container) since: the records changed
  // or added are written into text. nullopt when the tree has to be walked.
  std::optional<std::vector<TPendingRun>> RunsFromLastSave(std::string& text) const;
  // Remembers a write's runs and its new text as the last save's.
  void KeepWrittenRuns(std::string text, const std::vector<TPendingRun>& runs) const;
  // Notes a record added at the end of Container, or removed, for the next write.
  void NoteAddedRecord(pugi::xml_node Container, pugi::xml_node Record);
  void NoteRemovedRecord(pugi::xml_node Record);
  std::vector<std::string_view> WrittenPieces() const;
  // Gathers the runs of the last save into one text, so that the texts kept stay few (with aKeepFirst,
  // the runs that lie in the first text stay there).
  void GatherWrittenText(bool aKeepFirst) const;
  void AppendSubtree(std::string& out, pugi::xml_node Top, std::size_t TopDepth, TRecordCopy* Copy) const;
  // The records of a container and its start tag's end, copied from the last save's text where
  // unchanged; false, with nothing appended, when the container holds anything but elements.
  bool AppendRecords(std::string& out, pugi::xml_node Container, std::size_t Depth, TRecordCopy& Copy) const;
  void ForgetWrittenText() const;
  // The record (child of a container) that holds Node, or an empty node above the records.
  pugi::xml_node RecordOf(pugi::xml_node Node) const;
  // Marks the store changed and forgets the written text of the record that holds Node.
  void Touch(pugi::xml_node Node);
  // Follows every pattern but the last (climbing where a pattern is empty) and calls Visit(node) on
  // each node the last pattern then applies to, in the order Get reads them.
  template <class TVisit>
  void WalkToLastPattern(pugi::xml_node Node, const TPatterns& Patterns, std::size_t I, int Depth,
                         TVisit&& Visit);
  std::string PutAt(pugi::xml_node Node, const TPatterns& Patterns, std::size_t I, int Depth);
  void DeleteAt(pugi::xml_node Node, const TPatterns& Patterns, std::size_t I, int Depth);
  // Calls Visit(child) on the children of Node that a pattern names, in document order, until Visit
  // returns false; through the code index when Node is a container and the pattern matches on the code
  // attribute. False when Visit stopped the walk. Visit must not add or remove children of Node.
  template <class TVisit>
  bool ForEachCandidate(pugi::xml_node Node, const TPattern& Pattern, TVisit&& Visit);
  // The same children gathered beforehand, for a walk that adds children as it goes (Put).
  std::vector<pugi::xml_node> Candidates(pugi::xml_node Node, const TPattern& Pattern);
  bool UsesCodeIndex(pugi::xml_node Node, const TPattern& Pattern) const;
  pugi::xml_node CreateChild(pugi::xml_node Node, const TPattern& Pattern, bool WithAttribute);
  void SetOnlyText(pugi::xml_node Element, const std::string& Value);
  bool IsPendingRemoval(pugi::xml_node Node) const;
  void RemoveNode(pugi::xml_node Node);
  // After a parse: drops the layout whitespace above the fields.
  void DropLayoutTexts();
  void IndexRecord(pugi::xml_node Container, pugi::xml_node Record);

  // The text inside which the tree was parsed (the file's, or the outline of its containers and records):
  // it lives as long as the tree.
  std::string fSource;
  TRecordForm fForm;
  // Records kept as their text (which lies in fTexts, where the last save's run of the record lies), and
  // records made trees to be read but unchanged since, with their text.
  mutable TPointerMap<TFlatText> fFlat;
  mutable std::unordered_map<pugi::xml_node_struct*, TFlatText> fOpened;
  // Values of AlignedFieldValues that had to be unescaped.
  mutable std::deque<std::string> fUnescaped;
  pugi::xml_document fMainDB;
  platform::TFiles& fFiles;
  std::string fDbFileName;
  std::string fLoadError;
  bool fLoaded = false;
  bool fDirty = false;
  bool fCodeIndexEnabled = true;
  bool fRecordTextCacheEnabled = true;
  // The texts the last save's runs lie in (the one a whole write made, then the pieces written since)
  // and its runs in document order: a save takes the records unchanged since (nearly all of them)
  // where they lie instead of writing them again.
  std::size_t fMaxWrittenTexts = 64;
  std::size_t fMinWastedBytes = std::size_t{1} << 20;
  mutable std::deque<std::string> fTexts;
  mutable std::vector<TTextRun> fWrittenRuns;
  // Records changed, added or removed since the last save: their written text, if any, is stale.
  mutable std::unordered_set<pugi::xml_node_struct*> fTouchedRecords;
  // A change above the records (a container added or removed): the next save writes every record.
  mutable bool fWrittenTextStale = true;
  // Records removed, and records added (container, record) in order, since the last save. A record
  // added where one was removed, or removed after it was added, tangles them: the next save walks.
  mutable std::unordered_set<pugi::xml_node_struct*> fRemovedRecords;
  mutable std::vector<std::pair<pugi::xml_node_struct*, pugi::xml_node_struct*>> fAddedRecords;
  mutable bool fRecordsTangled = false;
  TCodeIndexes fCodeIndex;
  // Opened without its code index, and changed since: an index built from the tree as opened is stale.
  bool fCodeIndexAwaited = false;
  bool fChangedWhileIndexAwaited = false;
  // Removals of the Delete in progress, applied when it ends so that the walk never meets a freed node.
  std::vector<pugi::xml_node> fPendingRemovals;
  std::unordered_set<pugi::xml_node_struct*> fPendingSet;
  bool fJournaled = false;
  std::vector<TChange> fChanges;
  // Bumped by every change of the tree: a Put or a Delete that changed nothing is not kept.
  std::uint64_t fTouches = 0;
  void KeepChange(bool Delete, const std::string& aPath, std::uint64_t TouchesBefore);
  std::function<void()> fLentTextGuard;
  void AwaitLentText() const {
    if (fLentTextGuard) fLentTextGuard();
  }
  // Length of each list the last shared walk of GetMany gave, by position.
  std::vector<std::size_t> fGetManySizes;
  // Records changed since ForgetChangedCodes: those still in the tree, and the codes of those removed.
  std::unordered_set<pugi::xml_node_struct*> fChangedRecords;
  std::unordered_set<std::string> fRemovedCodes;
  bool fChangedAboveRecords = false;
};
