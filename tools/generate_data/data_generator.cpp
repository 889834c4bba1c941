/*
 * Writes a complete data folder of invented invoices, quotes and credit notes, with delivery
 * notes, settings and reference tables, from a seed and a given day. GenerateDataFolder first
 * draws products and clients, then all documents in memory, and only then writes them; documents
 * refer to products and clients by index. One random generator is passed through all the steps, so
 * the order and number of draws are part of the result: an added or moved draw changes what
 * follows it for the same seed. Amounts are kept in whole cents until they become text, so that
 * line totals add up exactly.
 */
#include "generate_data/data_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/locale_format.h"
#include "server/document_files.h"
#include "server/exports/delivery_notes.h"

namespace {

namespace fs = std::filesystem;

// The first number of each sort of document; the others follow by position, so the third invoice
// is FA36003.
constexpr int CONST_FIRST_INVOICE = 36001;
constexpr int CONST_FIRST_QUOTE = 7001;
constexpr int CONST_FIRST_CREDIT_NOTE = 2001;
constexpr int CONST_YEARS_OF_DOCUMENTS = 8;
constexpr int CONST_RECENT_DAYS = 45;          // look-alike window, counted back from today
constexpr int CONST_DELIVERY_NOTE_DAYS = 456;  // invoices whose delivery notes carry lots: 15 months

// SplitMix64: small, fast and the same on every platform, so that a seed always gives the same folder.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : fState(seed) {}
  // Each call moves the state on by one fixed step and returns a scrambled copy of it. The
  // arithmetic relies on unsigned 64-bit wrap-around.
  std::uint64_t Next() {
    std::uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // Both ends are included. hi must not be less than lo: with hi = lo - 1 the range would be empty
  // and Below would divide by zero.
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  // Keeps the upper 53 bits, as many as a double holds exactly, and divides by 2^53. The result is
  // at least 0 and always below 1.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  // Uses up one draw whatever the outcome.
  bool Chance(double p) { return Unit() < p; }

 private:
  std::uint64_t fState;
};

// Price in cents and weight in grams, both for one unit; lines multiply them by the quantity.
struct TProduct {
  std::string fCip13;
  std::string fDesignation;
  int fPriceCents = 0;
  int fWeightGrams = 0;
};

// The code is text because its leading zeros count: client 42 is "0042".
struct TClient {
  std::string fCode;
  std::string fSociete;
};

// fProduct is an index into the product list, not a product code.
struct TLine {
  int fProduct;
  int fQuantity;
};

// A document before it is written. It has no number of its own, since that comes from its position
// in its list. fClient is an index into the client list, and fPort is in whole currency units,
// unlike the line amounts, which are in cents.
struct TDocument {
  int fDay = 0;  // platform date (days since 30/12/1899)
  int fClient = 0;
  int fPort = 0;
  std::vector<TLine> fLines;
};

// Cents(123456) gives "1234,56" and Cents(5) gives "0,05". Expects zero or more, as the sign of a
// negative amount would show up in the remainder as well.
std::string Cents(long long cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld,%02lld", cents / 100, cents % 100);
  return buf;
}

std::string DateText(int day) {
  return platform::DateToText(static_cast<platform::TDateTime>(day));
}

// Writes the content as it is; binary mode keeps the CR LF pairs unchanged on every platform. Any
// failure throws, and bytes grows only after the file has been closed without error.
void WriteWholeFile(const std::string& path, std::string_view content, long long& bytes) {
  // Closes the file when the write below throws. The deleter is not called for a null pointer, so
  // a failed open needs no special care.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f || std::fwrite(content.data(), 1, content.size(), f.get()) != content.size())
    throw std::runtime_error("cannot write " + path);
  // Buffered data may reach the disk only at the close, so its result has to be checked. release
  // hands the file over first, otherwise the deleter would close it a second time.
  if (std::fclose(f.release()) != 0) throw std::runtime_error("cannot write " + path);
  bytes += static_cast<long long>(content.size());
}

// The words of these tables go into ';'-separated lines and into XML without escaping, so no entry
// may contain ';', '<' or '&'. Adding, removing or moving an entry changes the data that a seed
// gives.
const char* const kMolecules[] = {
    "PARACETAMOL",   "IBUPROFENE",  "AMOXICILLINE",  "METFORMINE",    "OMEPRAZOLE",     "ATORVASTATINE",
    "AMLODIPINE",    "LEVOTHYROX",  "SALBUTAMOL",    "CETIRIZINE",    "LORATADINE",     "DOMPERIDONE",
    "TRAMADOL",      "CODEINE",     "DICLOFENAC",    "KETOPROFENE",   "PANTOPRAZOLE",   "ESOMEPRAZOLE",
    "RAMIPRIL",      "PERINDOPRIL", "BISOPROLOL",    "FUROSEMIDE",    "SPIRONOLACTONE", "SIMVASTATINE",
    "ROSUVASTATINE", "CLOPIDOGREL", "APIXABAN",      "RIVAROXABAN",   "SERTRALINE",     "ESCITALOPRAM",
    "PAROXETINE",    "ALPRAZOLAM",  "ZOLPIDEM",      "PREDNISOLONE",  "AZITHROMYCINE",  "CIPROFLOXACINE",
    "DOXYCYCLINE",   "FLUCONAZOLE", "ACICLOVIR",     "LOPERAMIDE",    "PHLOROGLUCINOL", "MACROGOL",
    "DESLORATADINE", "MONTELUKAST", "BUDESONIDE",    "INSULINE",      "GLICLAZIDE",     "SITAGLIPTINE",
    "ALLOPURINOL",   "COLCHICINE",  "TAMSULOSINE",   "FINASTERIDE",   "VITAMINE D3",    "FER",
    "MAGNESIUM",     "ZINC",        "ACIDE FOLIQUE", "CHLORHEXIDINE", "POVIDONE IODEE", "SERUM PHYSIO"};
// A comma, as in "0,5%", does no harm because the line files separate their fields with ';'.
const char* const kStrengths[] = {"5MG",   "10MG",  "20MG", "25MG", "50MG", "100MG",
                                  "250MG", "500MG", "1G",   "2MG",  "1%",   "0,5%"};
const char* const kForms[] = {"CPR",     "GELULE", "SACHET", "SOL BUV", "SIROP",   "CREME",
                              "COLLYRE", "SUPPO",  "INJ",    "PDRE",    "CPR EFF", "CPR ORODISP"};
const char* const kBoxes[] = {"B/8", "B/10", "B/16", "B/20", "B/28", "B/30", "B/60", "FL/100ML", "T/30G"};

const char* const kPlaces[] = {
    "DU CENTRE",    "DE LA GARE",       "DU MARCHE",      "DES ARCADES",   "DE LA MAIRIE",  "DU PORT",
    "DE L'EGLISE",  "DES HALLES",       "DU LAC",         "DU PARC",       "SAINT-MICHEL",  "SAINTE-ANNE",
    "SAINT-JOSEPH", "DES QUATRE VENTS", "DU PLATEAU",     "DE LA PLAGE",   "DU STADE",      "DU LYCEE",
    "DES TILLEULS", "DE LA REPUBLIQUE", "DE LA LIBERTE",  "DES NATIONS",   "DU ROND-POINT", "DE L'AVENUE",
    "DU BOULEVARD", "DES PALMIERS",     "DU BORD DE MER", "DE LA COLLINE", "DU PONT",       "DU CARREFOUR"};
const char* const kCities[] = {"DAKAR",       "ABIDJAN",     "BAMAKO",     "LOME",         "COTONOU",
                               "NIAMEY",      "OUAGADOUGOU", "LIBREVILLE", "YAOUNDE",      "DOUALA",
                               "BRAZZAVILLE", "BANGUI",      "NDJAMENA",   "CONAKRY",      "NOUAKCHOTT",
                               "THIES",       "BOUAKE",      "KOUDOUGOU",  "SIKASSO",      "KARA",
                               "PARAKOU",     "PORT-GENTIL", "GAROUA",     "POINTE-NOIRE", "MOPTI",
                               "ZINDER",      "KAOLACK",     "SAN-PEDRO",  "KORHOGO",      "SOKODE"};
// PHARMACIE is listed three times among eight entries so that it is drawn three times out of
// eight.
const char* const kKinds[] = {"PHARMACIE",        "PHARMACIE", "PHARMACIE",
                              "GRANDE PHARMACIE", "CLINIQUE",  "DEPOT PHARMACEUTIQUE",
                              "CENTRE DE SANTE",  "OFFICINE"};

// Draws products until count of them differ in both code and designation. The tables allow 60 * 12
// * 12 * 9 = 77760 designations before any suffix is needed.
std::vector<TProduct> MakeProducts(TRandom& rnd, int count) {
  std::vector<TProduct> products;
  std::set<std::string> cips;
  std::set<std::string> names;
  const int nm = std::size(kMolecules), ns = std::size(kStrengths), nf = std::size(kForms),
            nb = std::size(kBoxes);
  while (static_cast<int>(products.size()) < count) {
    // Five fixed digits, seven random ones and the check digit make thirteen. LotOf later takes
    // the seven random digits back out by position.
    std::string digits = "34009";
    for (int i = 0; i < 7; ++i) digits += static_cast<char>('0' + rnd.Below(10));
    digits += static_cast<char>('0' + CipCheckDigit(digits));
    std::string name = std::string(kMolecules[rnd.Below(nm)]) + " " + kStrengths[rnd.Below(ns)] + " " +
                       kForms[rnd.Below(nf)] + " " + kBoxes[rnd.Below(nb)];
    // Past the number of combinations, a laboratory suffix keeps designations distinct.
    if (names.count(name)) {
      // Tried once per draw: if the suffixed name is taken too, the check below drops the whole
      // candidate and a new one is drawn.
      name += " LAB";
      name += std::to_string(rnd.Between(1, 99));
    }
    // A code whose designation is refused stays in the set; it is merely not used again.
    if (!cips.insert(digits).second || !names.insert(name).second) continue;
    TProduct p;
    p.fCip13 = digits;
    p.fDesignation = name;
    // From 0,95 to 45,00 a unit.
    p.fPriceCents = rnd.Between(95, 4500);
    p.fWeightGrams = rnd.Between(15, 400);
    products.push_back(std::move(p));
  }
  return products;
}

// Draws clients until count of them differ in both code and name. Only 9999 codes exist, so a
// larger count would never be reached; CountsFor asks for 9000 at most.
std::vector<TClient> MakeClients(TRandom& rnd, int count) {
  std::vector<TClient> clients;
  std::set<int> codes;
  std::set<std::string> names;
  while (static_cast<int>(clients.size()) < count) {
    const int code = rnd.Between(1, 9999);
    std::string name = std::string(kKinds[rnd.Below(std::size(kKinds))]) + " " +
                       kPlaces[rnd.Below(std::size(kPlaces))] + " " + kCities[rnd.Below(std::size(kCities))];
    // The tables give 5400 different names, fewer than the largest client count, so a repeated
    // name gets a number from 2 to 9.
    if (names.count(name)) {
      name += ' ';
      name += std::to_string(rnd.Between(2, 9));
    }
    // Nothing is recorded for a code already taken, so the name remains free for a later draw.
    if (codes.count(code) || !names.insert(name).second) continue;
    codes.insert(code);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04d", code);
    clients.push_back({buf, name});
  }
  return clients;
}

// Clients order unevenly: the first ones of the list (in random order) buy much more than the last.
int PickClient(TRandom& rnd, int clients) {
  // Squaring pulls the draw towards 0. With 20 clients, u = 0.5 gives index 5, so half of the
  // documents go to the first quarter of the list.
  const double u = rnd.Unit();
  return std::min(clients - 1, static_cast<int>(clients * u * u));
}

// A fifth of the lines name one of the 2 % best-selling products.
int PickProduct(TRandom& rnd, int products) {
  // With 100 products the best sellers are the first two. Below 50 products the division gives 0,
  // and max keeps one. The remaining draws cover the whole list, best sellers included.
  if (rnd.Chance(0.2)) return rnd.Below(std::max(1, products / 50));
  return rnd.Below(products);
}

// 1 to maxLines lines, 15 on average for invoices: mostly short orders, some long ones.
int PickLineCount(TRandom& rnd, int maxLines) {
  // For 60 lines at most, the average is 0.9 * 13.5 + 0.1 * 30.5 = 15.2.
  if (rnd.Chance(0.9)) return rnd.Between(1, std::min(26, maxLines));
  return rnd.Between(1, maxLines);
}

// 1 to 12 units, and about one time in seven a bulk order of 10 to 120 in tens.
int PickQuantity(TRandom& rnd) {
  const int q = rnd.Between(1, 12);
  return rnd.Chance(0.15) ? q * 10 : q;
}

// A product appears at most once in a document, so a repeated draw is skipped. The loop also stops
// when every product has been used, which would otherwise keep it running for ever with count
// above products.
std::vector<TLine> MakeLines(TRandom& rnd, int count, int products) {
  std::vector<TLine> lines;
  std::set<int> used;
  while (static_cast<int>(lines.size()) < count && static_cast<int>(used.size()) < products) {
    const int p = PickProduct(rnd, products);
    if (!used.insert(p).second) continue;
    lines.push_back({p, PickQuantity(rnd)});
  }
  return lines;
}

// count sorted days, uniform in [first, last].
std::vector<int> SortedDays(TRandom& rnd, int count, int first, int last) {
  std::vector<int> days(count);
  // Days are drawn independently, so several documents may share one.
  for (int& d : days) d = rnd.Between(first, last);
  std::sort(days.begin(), days.end());
  return days;
}

// No port charge in seven cases out of ten, otherwise one of six amounts in whole units.
int PickPort(TRandom& rnd) {
  static const int ports[] = {8, 12, 15, 20, 25, 40};
  return rnd.Chance(0.7) ? 0 : ports[rnd.Below(std::size(ports))];
}

// Total before tax in cents, and weight in grams.
struct TTotals {
  long long fHt = 0;
  long long fWeight = 0;
};

// Appends the line file text of a document and returns its totals.
TTotals AppendLines(std::string& out, const std::vector<TLine>& lines,
                    const std::vector<TProduct>& products) {
  // The text is appended to out, so the caller empties it between documents.
  TTotals t;
  out += std::string(CONST_ENTETE_FICHIER_FACTURE) + "\r\n";
  for (const TLine& l : lines) {
    const TProduct& p = products[l.fProduct];
    // Widened before the multiplication. The same value is printed on the line and added to the
    // total, so the record's amount always equals the sum of its lines.
    const long long total = static_cast<long long>(l.fQuantity) * p.fPriceCents;
    out += p.fCip13;
    out += ';';
    out += p.fDesignation;
    out += ';';
    out += std::to_string(l.fQuantity);
    out += ';';
    out += Cents(p.fPriceCents);
    out += ';';
    out += Cents(total);
    out += "\r\n";
    t.fHt += total;
    t.fWeight += static_cast<long long>(l.fQuantity) * p.fWeightGrams;
  }
  return t;
}

void AppendField(std::string& xml, const char* name, const std::string& value) {
  xml += "      <";
  xml += name;
  xml += '>';
  xml += value;  // generated values hold no markup character
  xml += "</";
  xml += name;
  xml += ">\r\n";
}

// Tax of the business's medicines: 2.1 %.
long long WithTax(long long ht) {
  // Integer arithmetic in thousandths, where the 500 rounds to the nearest cent. 1234 cents give
  // (25914 + 500) / 1000 = 26 of tax, so 1260.
  return ht + (ht * 21 + 500) / 1000;
}

// Names and layout of one sort of document: its folder, its index file, the elements of that index
// and the letters before the number.
struct TKind {
  const char* fFolder;  // under Data/
  const char* fXml;     // file name under Data/
  const char* fContainer;
  const char* fRecord;
  const char* fPrefix;
  bool fFullHeader;  // invoices and quotes: eight fields; credit notes: five
};

// Writes the line file of each document and builds the index in memory on the way, because a
// record needs the totals that come from its lines. The index is written last, after all the files
// it refers to. lineCount may be null; otherwise the number of lines is added to it.
void WriteKind(const std::string& data, const TKind& kind, int firstNumber,
               const std::vector<TDocument>& docs, const std::vector<TClient>& clients,
               const std::vector<TProduct>& products, long long& bytes, long long* lineCount) {
  const std::string folder = data + "/" + kind.fFolder;
  fs::create_directories(folder);
  std::string xml;
  // A size estimate that only saves reallocations; a longer index still grows as needed.
  xml.reserve(docs.size() * 340 + 128);
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n";
  // Without documents the container is a single self-closed element, so the closing tag after the
  // loop is left out as well.
  if (docs.empty()) {
    xml += "  <";
    xml += kind.fContainer;
    xml += "/>\r\n";
  } else {
    xml += "  <";
    xml += kind.fContainer;
    xml += ">\r\n";
  }
  std::string lines;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const TDocument& d = docs[i];
    const std::string code = kind.fPrefix + std::to_string(firstNumber + static_cast<int>(i));
    lines.clear();
    const TTotals t = AppendLines(lines, d.fLines, products);
    WriteWholeFile(folder + "/" + code + ".db", lines, bytes);
    if (lineCount) *lineCount += static_cast<long long>(d.fLines.size());

    xml += "    <";
    xml += kind.fRecord;
    xml += " code=\"";
    xml += code;
    xml += "\">\r\n";
    AppendField(xml, "code", code);
    AppendField(xml, "date", DateText(d.fDay));
    AppendField(xml, "client", clients[d.fClient].fCode);
    AppendField(xml, "societe", clients[d.fClient].fSociete);
    if (kind.fFullHeader) {
      AppendField(xml, "montant_ht", Cents(t.fHt));
      // The port charge is added after tax and converted from units to cents: 1000 cents before
      // tax and a port of 8 give 1021 + 800, written "18,21".
      AppendField(xml, "montant_ttc", Cents(WithTax(t.fHt) + d.fPort * 100LL));
      AppendField(xml, "port", std::to_string(d.fPort));
      AppendField(xml, "poids_estime", std::to_string(t.fWeight));
    } else {
      AppendField(xml, "montant_ttc", Cents(WithTax(t.fHt)));
    }
    xml += "    </";
    xml += kind.fRecord;
    xml += ">\r\n";
  }
  if (!docs.empty()) {
    xml += "  </";
    xml += kind.fContainer;
    xml += ">\r\n";
  }
  xml += "</bases>\r\n";
  WriteWholeFile(data + "/" + kind.fXml, xml, bytes);
}

// Lot of a product delivered on a day: a product changes lot about every two months.
std::string LotOf(const TProduct& p, int day, int variant) {
  // Mixes the seven random digits of the code, the 61-day period and the variant, so one product
  // has the same lot throughout a period. For digits 0000100 on day 46091 the period is 755 and h
  // = 3100 + 5285 = 8385, which gives "L55N8385". Variant 1 adds one to h and gives "L55O8386", so
  // the two lots of a delivery differ.
  const unsigned h =
      static_cast<unsigned>(std::stoul(p.fCip13.substr(5, 7)) * 31u + (day / 61) * 7u + variant);
  char buf[32];
  std::snprintf(buf, sizeof buf, "L%02d%c%04u", (day / 61) % 100, static_cast<char>('A' + h % 26), h % 10000);
  return buf;
}

std::string ExpiryOf(int day) {
  int y, m, d;
  // Two years after the day, plus 0 to 4 steps of 61 days. Day 46091, 10/03/2026, has remainder 1
  // and moves 791 days to 09/05/2028, printed as "05/2028".
  platform::DecodeDate(day + 730 + (day % 5) * 61, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%04d", m, y);
  return buf;
}

}  // namespace

// Weights the digits 2, 3, 4 and so on from the left, then takes the sum modulo 11, with a
// remainder of 10 becoming 0. "123456" gives 2 + 6 + 12 + 20 + 30 + 42 = 112, and 112 modulo 11 is
// 2. The text must hold digits only; its length is not checked.
int CipCheckDigit(const std::string& digitsWithoutCheck) {
  int sum = 0;
  for (std::size_t i = 0; i < digitsWithoutCheck.size(); ++i)
    sum += static_cast<int>(i + 2) * (digitsWithoutCheck[i] - '0');
  return (sum % 11) % 10;
}

// Sizes everything from the invoice count: 1000 invoices give 200 quotes, 50 credit notes, 20
// clients, 100 products and 15 recent invoices.
TGeneratedCounts CountsFor(int invoices) {
  TGeneratedCounts c;
  c.fQuotes = invoices / 5;
  c.fCreditNotes = invoices / 20;
  // The upper bound stays below the 9999 codes MakeClients can give out, so that its search comes
  // to an end.
  c.fClients = std::clamp(invoices / 50, 20, 9000);
  // At least 100 products, so that an invoice of 60 lines finds enough different ones.
  c.fProducts = std::max(100, invoices / 20);
  c.fRecentInvoices = static_cast<int>(std::lround(invoices * 0.015));
  return c;
}

// One figure to a line. The last invoice number is the first plus the count minus one, and the
// average is guarded against a summary without invoices.
std::string TGenerationSummary::Text() const {
  std::ostringstream s;
  s << "today " << fToday << "\n"
    << "invoices " << fInvoices << " (FA" << CONST_FIRST_INVOICE << " to FA"
    << CONST_FIRST_INVOICE + fInvoices - 1 << ")\n"
    << "invoice lines " << fInvoiceLines << " (average "
    << (fInvoices ? static_cast<double>(fInvoiceLines) / fInvoices : 0.0) << ")\n"
    << "invoices of the last 45 days " << fInvoicesLast45Days << "\n"
    << "look-alike invoices " << fLookAlikes << "\n"
    << "quotes " << fQuotes << "\n"
    << "credit notes " << fCreditNotes << "\n"
    << "clients " << fClients << "\n"
    << "products " << fProducts << "\n"
    << "delivery notes " << fDeliveryNotes << " (invoices of the last " << CONST_DELIVERY_NOTE_DAYS
    << " days)\n"
    << "bytes written " << fBytesWritten << "\n";
  return s.str();
}

// Checks its options before it creates anything, and throws std::runtime_error when one is
// refused. A failure later on leaves the partly written folder in place, and a new run into the
// same fOut then stops at the existing Data folder.
TGenerationSummary GenerateDataFolder(const TGeneratorOptions& options) {
  if (options.fInvoices < 1) throw std::runtime_error("the invoice count must be at least 1");
  platform::TDateTime todayValue = 0;
  if (!platform::TryEncodeDate(options.fTodayYear, options.fTodayMonth, options.fTodayDay, todayValue))
    throw std::runtime_error("today is not a date");
  const int today = static_cast<int>(todayValue);
  const std::string data = options.fOut + "/Data";
  // Keeps files of an earlier generation from mixing with the new ones.
  if (fs::exists(data)) throw std::runtime_error(data + " exists already");
  fs::create_directories(data);
  // Created even if nothing is put into them: Poubelle stays empty here.
  for (const char* sub : {"BonsDeLivraison", "Poubelle"}) fs::create_directories(data + "/" + sub);

  TGenerationSummary summary;
  summary.fToday = DateText(today);
  const TGeneratedCounts counts = CountsFor(options.fInvoices);
  TRandom rnd(options.fSeed);
  const std::vector<TProduct> products = MakeProducts(rnd, counts.fProducts);
  const std::vector<TClient> clients = MakeClients(rnd, counts.fClients);
  // 365 * 8 + 2 = 2922 days back, eight years with two leap days: 10/03/2026 goes back to
  // 10/03/2018.
  const int firstDay = today - 365 * CONST_YEARS_OF_DOCUMENTS - 2;

  // Invoices: the older ones spread over eight years, the last ones within the last 45 days, numbered
  // in date order.
  std::vector<TDocument> invoices(options.fInvoices);
  {
    const int recent = std::min(counts.fRecentInvoices, options.fInvoices);
    // The older invoices end 46 days before today and the recent ones begin 44 days before. No
    // invoice falls on day 45 itself, so the number of recent ones is exact.
    std::vector<int> days =
        SortedDays(rnd, options.fInvoices - recent, firstDay, today - CONST_RECENT_DAYS - 1);
    const std::vector<int> recentDays = SortedDays(rnd, recent, today - CONST_RECENT_DAYS + 1, today);
    // Both lists are sorted and the second starts after the first ends, so the joined list is in
    // date order and the numbers follow the dates.
    days.insert(days.end(), recentDays.begin(), recentDays.end());
    for (int i = 0; i < options.fInvoices; ++i) {
      TDocument& d = invoices[i];
      d.fDay = days[i];
      d.fClient = PickClient(rnd, counts.fClients);
      d.fPort = PickPort(rnd);
      d.fLines = MakeLines(rnd, PickLineCount(rnd, 60), counts.fProducts);
    }
    // About 2 % of the recent invoices repeat, for the same client, the products of an earlier recent
    // invoice with other quantities: the double invoicing that the look-alike warning is there to catch.
    const int firstRecent = options.fInvoices - recent;
    // Small folders get one as well: 15 * 0.02 = 0.3 rounds to 0 and is raised to 1.
    const int lookAlikes = std::max(1, static_cast<int>(std::lround(recent * 0.02)));
    std::set<int> chosen;
    // A look-alike needs an earlier recent invoice to copy. With fewer than two recent invoices
    // the range drawn from below would be empty, so none is made.
    while (recent > 1 && static_cast<int>(chosen.size()) < lookAlikes) {
      // Starts one after the first recent invoice, which has no earlier one to repeat.
      const int i = rnd.Between(firstRecent + 1, options.fInvoices - 1);
      if (!chosen.insert(i).second) continue;
      const int source = rnd.Between(firstRecent, i - 1);
      // Client and lines are copied, while the day and the port charge remain the invoice's own.
      invoices[i].fClient = invoices[source].fClient;
      invoices[i].fLines = invoices[source].fLines;
      for (TLine& l : invoices[i].fLines) l.fQuantity = PickQuantity(rnd);
    }
    summary.fLookAlikes = static_cast<int>(chosen.size());
  }

  std::vector<TDocument> quotes(counts.fQuotes);
  {
    const std::vector<int> days = SortedDays(rnd, counts.fQuotes, firstDay, today);
    for (int i = 0; i < counts.fQuotes; ++i) {
      quotes[i].fDay = days[i];
      quotes[i].fClient = PickClient(rnd, counts.fClients);
      quotes[i].fPort = PickPort(rnd);
      // Quotes have up to 40 lines where invoices have up to 60, and their days run evenly up to
      // today, without a separate recent part.
      quotes[i].fLines = MakeLines(rnd, PickLineCount(rnd, 40), counts.fProducts);
    }
  }
  std::vector<TDocument> creditNotes(counts.fCreditNotes);
  {
    const std::vector<int> days = SortedDays(rnd, counts.fCreditNotes, firstDay, today);
    for (int i = 0; i < counts.fCreditNotes; ++i) {
      creditNotes[i].fDay = days[i];
      creditNotes[i].fClient = PickClient(rnd, counts.fClients);
      // Credit notes are small: 1 to 5 products of 1 to 5 units. The quantities drawn by MakeLines
      // are replaced on the next line, but those draws still move the generator on. fPort stays 0,
      // since their records have no port field.
      creditNotes[i].fLines = MakeLines(rnd, rnd.Between(1, 5), counts.fProducts);
      for (TLine& l : creditNotes[i].fLines) l.fQuantity = rnd.Between(1, 5);
    }
  }

  long long bytes = 0;
  // Only the invoices pass a line counter, because the average in the summary is that of invoice
  // lines.
  WriteKind(data, {"Factures", "Factures.xml", "factures", "facture", "FA", true}, CONST_FIRST_INVOICE,
            invoices, clients, products, bytes, &summary.fInvoiceLines);
  WriteKind(data, {"Devis", "Devis.xml", "devis", "devis", "DE", true}, CONST_FIRST_QUOTE, quotes, clients,
            products, bytes, nullptr);
  WriteKind(data, {"Avoirs", "Avoirs.xml", "avoirs", "avoir", "AV", false}, CONST_FIRST_CREDIT_NOTE,
            creditNotes, clients, products, bytes, nullptr);

  // Delivery notes of the invoices of the last 15 months: one line per product lot, a tenth of the
  // products delivered from two lots.
  std::string bl;
  for (int i = 0; i < options.fInvoices; ++i) {
    const TDocument& d = invoices[i];
    if (today - d.fDay > CONST_DELIVERY_NOTE_DAYS) continue;
    // Counted after the skip above, which loses nothing: an invoice younger than 45 days is well
    // within the 456.
    if (today - d.fDay < CONST_RECENT_DAYS) ++summary.fInvoicesLast45Days;
    bl.assign(std::string(CONST_ENTETE_BON_DE_LIVRAISON) + "\r\n");
    for (const TLine& l : d.fLines) {
      const TProduct& p = products[l.fProduct];
      // The draw is made for each product line, so the notes too depend on the seed and on all
      // draws before them.
      const int lots = rnd.Chance(0.1) ? 2 : 1;
      for (int v = 0; v < lots; ++v) {
        bl += p.fCip13;
        bl += ';';
        bl += p.fDesignation;
        bl += ';';
        bl += LotOf(p, d.fDay, v);
        bl += ';';
        // The second lot gets the expiry date of a delivery 30 days later.
        bl += ExpiryOf(d.fDay + v * 30);
        bl += "\r\n";
      }
    }
    // The note takes the number of its invoice, so BL36990 belongs to FA36990.
    WriteWholeFile(data + "/BonsDeLivraison/BL" + std::to_string(CONST_FIRST_INVOICE + i) + ".db", bl, bytes);
    ++summary.fDeliveryNotes;
  }

  WriteWholeFile(data + "/Parametres.ini",
                 "[general]\r\nGestionServerPort=" + std::to_string(options.fPort) + "\r\n", bytes);
  for (const char* table : {"Pays.db", "PaysFCFA.db", "Psychotropes.db", "Stupefiants.db"}) {
    std::error_code ec;
    // With an error code the copy does not throw by itself, so the message below can name the
    // table and the reason. Copied tables are not counted in the bytes written.
    fs::copy_file(options.fReferenceFolder + "/" + table, data + "/" + table, ec);
    if (ec)
      throw std::runtime_error("cannot copy " + options.fReferenceFolder + "/" + table + ": " + ec.message());
  }

  summary.fInvoices = options.fInvoices;
  summary.fQuotes = counts.fQuotes;
  summary.fCreditNotes = counts.fCreditNotes;
  summary.fClients = counts.fClients;
  summary.fProducts = counts.fProducts;
  // Taken before the summary file is written, because that file's text contains this figure. Its
  // own size therefore goes into a separate counter and is dropped.
  summary.fBytesWritten = bytes;
  long long ignored = 0;
  // Placed beside Data and not inside it, and completed with the seed and port, which Text leaves
  // out.
  WriteWholeFile(options.fOut + "/generate_data.txt",
                 summary.Text() + "seed " + std::to_string(options.fSeed) + "\nport " +
                     std::to_string(options.fPort) + "\n",
                 ignored);
  return summary;
}
