// The benchmark at the size of a real office: start-up of the server, its work per request id, the
// network under 21 clients, each figure beside the floor the machine itself sets, as one table.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/bench_backup.h"
#include "driver/bench_burst.h"
#include "driver/bench_console.h"
#include "driver/bench_fairness.h"
#include "driver/bench_floors.h"
#include "driver/bench_index_journal.h"
#include "driver/bench_recall.h"
#include "driver/bench_requests.h"
#include "driver/bench_server_process.h"
#include "driver/bench_sizes.h"
#include "driver/bench_soak.h"
#include "driver/bench_stats.h"
#include "driver/bench_udp.h"
#include "platform/file_store.h"

namespace fs = std::filesystem;

namespace {

// The index file each request that changes an index rewrites.
const std::map<std::string, std::string> kIndexOfRequest = {
    {"UPDATEFACTURE", "Factures.xml"},    {"DELETEFACTURE", "Factures.xml"},
    {"DUPLICATEFACTURE", "Factures.xml"}, {"DUPLICATEFA0FACTURE", "Factures.xml"},
    {"DEVISTOFACTURE", "Factures.xml"},   {"SCINDERFACTURE", "Factures.xml"},
    {"FUSIONNERFACTURE", "Factures.xml"}, {"UPDATEDEVIS", "Devis.xml"},
    {"DELETEDEVIS", "Devis.xml"},         {"DUPLICATEDEVIS", "Devis.xml"},
    {"FACTURETODEVIS", "Devis.xml"},      {"UPDATEAVOIR", "Avoirs.xml"},
    {"DELETEAVOIR", "Avoirs.xml"},        {"DUPLICATEAVOIR", "Avoirs.xml"}};
// Requests that change no index but rewrite a delivery note durably.
const std::set<std::string> kDeliveryNoteWriters = {"ADDLOTETPEREMPTION", "INFOBL"};
// Requests that walk a whole listing or many documents.
const std::set<std::string> kFullListings = {"GRILLEFACTURES",
                                             "GRILLEDEVIS",
                                             "GRILLEAVOIRS",
                                             "GRILLEFACTURESPOURSTATS",
                                             "GRILLEFACTURESPOURSTATSPAYS",
                                             "LISTEFACTURESPOURCONTROLESTOCK",
                                             "GRILLECLIENTSAVECFACTURESCONTENANTCIP"};

// The parts of a run that --sections can pick; the floors are measured in every run.
const std::vector<std::string> kSections = {"start",  "requests", "recall", "udp",    "rush",
                                            "bursts", "console",  "backup", "journal"};

// Progress goes to standard error, so that standard output holds just the report and can be
// redirected.
void Say(const std::string& text) {
  std::cerr << "[bench] " << text << std::endl;
}

}  // namespace

// Runs in one of three modes: comparing two files of rows, the soak, or the table. For the table
// it copies the data, measures the floors, then the sections asked for, and prints at the end. A
// missed target does not change the exit status: 1 stands for an error that stopped the run, and
// wrong options return the parser's own code.
int main(int argc, char** argv) {
  CLI::App app{
      "Benchmarks the server on a generated data folder (see generate_data): start-up of the real server, "
      "the server's own work per request id in-process, the probe and 20 polling clients plus one storing "
      "client over UDP on loopback; prints one table with each figure beside its floor."};
  // The default server is the path the build defines in BORVAN_SERVER_BINARY.
  std::string data, work, server = BORVAN_SERVER_BINARY, out;
  int rounds = 30, reads = 10, startupRuns = 3, floorRuns = 30, udpSeconds = 30, pollers = 20,
      probeRuns = 500;
  app.add_option("--data", data, "The generated server home (holds Data/); it is not changed");
  app.add_option("--work", work, "Scratch folder for the copy the benchmark works on (default: <data>-work)");
  app.add_option("--server", server, "Server executable")->capture_default_str();
  app.add_option("--rounds", rounds, "Timed rounds of the request mix")->capture_default_str();
  app.add_option("--reads", reads, "Reads of each kind per round")->capture_default_str();
  app.add_option("--startup-runs", startupRuns, "Starts of the server")->capture_default_str();
  app.add_option("--floor-runs", floorRuns, "Runs of each floor")->capture_default_str();
  app.add_option("--udp-seconds", udpSeconds, "Length of the polling run")->capture_default_str();
  // The fairness measure gives each poller its own loopback address with the poller's number in
  // the last part, so the count has to stay below 256.
  app.add_option("--pollers", pollers, "Polling clients")->capture_default_str()->check(CLI::Range(1, 200));
  app.add_option("--probe-runs", probeRuns, "Probe round trips")->capture_default_str();
  int recallQueries = 50;
  app.add_option("--recall-queries", recallQueries, "Recall queries of each kind")->capture_default_str();
  int rushClients = 20;
  app.add_option("--rush-clients", rushClients, "Clients of the morning rush")->capture_default_str();
  app.add_option("--out", out, "Also write the table to this file");
  int journalChanges = 10000;
  app.add_option("--journal-changes", journalChanges,
                 "Changes left in the indexes' journal for the replay row")
      ->capture_default_str();
  std::string rows;
  app.add_option("--rows", rows, "Also write the rows to this file, for --compare-sizes");
  // With expected(2) the option takes exactly two files, so below a non-empty list has both
  // elements.
  std::vector<std::string> compared;
  app.add_option("--compare-sizes", compared,
                 "Instead of a run: the size row set of two files of rows (--rows) of runs on a smaller "
                 "and a larger office, in that order; --out also writes it to a file")
      ->expected(2);
  // Zero minutes means no soak; a positive value from the command line selects that mode.
  TSoakOptions soak;
  soak.fMinutes = 0;
  app.add_option(
      "--soak-minutes", soak.fMinutes,
      "Soak mode instead of the table: the hostile bursts, then a day of office traffic with junk, "
      "fragments from 1,000 source ports, refused addresses and short-lived clients, compressed "
      "into this many minutes");
  std::vector<std::string> sections;
  app.add_option("--sections", sections,
                 "Run only these sections, comma-separated: start, requests, recall, udp, rush, bursts, "
                 "console, backup, journal (the floors always run; default: all)")
      ->delimiter(',')
      ->check(CLI::IsMember(kSections));
  bool keepWork = false;
  app.add_flag("--keep-work", keepWork,
               "Work on the copy an earlier run left in --work, with that run's changes, instead of copying "
               "--data again (to try a change quickly on a large office; not for the figures)");
  CLI11_PARSE(app, argc, argv);
  // No --sections means each section runs. A new section needs its name in kSections too, or the
  // parser refuses it.
  const auto run = [&sections](const std::string& section) {
    return sections.empty() || std::find(sections.begin(), sections.end(), section) != sections.end();
  };

  try {
    // Comes before the check of --data, because a comparison works on saved rows and needs no data
    // folder.
    if (!compared.empty()) {
      const auto read = [](const std::string& file) {
        const std::optional<std::string> text = platform::RealFileSystem().ReadWholeFile(file);
        if (!text) throw std::runtime_error("cannot read " + file);
        return ParseRows(*text);
      };
      const std::string set = SizeRowSet(read(compared[0]), read(compared[1]));
      std::cout << set;
      // The temporary stream is closed at the end of the statement, which writes the file out.
      if (!out.empty()) std::ofstream(out, std::ios::binary) << set;
      return 0;
    }
    // Checked here and not by the parser, since --compare-sizes runs without it.
    if (data.empty()) throw std::runtime_error("--data is required");
    // These paths are made absolute now because the run later changes its current directory to the
    // home.
    data = fs::absolute(data).lexically_normal().string();
    if (!fs::is_directory(data + "/Data")) throw std::runtime_error(data + "/Data does not exist");
    // Data in /srv/office is worked on in /srv/office-work unless --work says otherwise.
    work = fs::absolute(work.empty() ? data + "-work" : work).lexically_normal().string();
    server = fs::absolute(server).string();
    const std::string home = work + "/home";
    // --keep-work falls back to a fresh copy when no earlier one is there.
    if (keepWork && fs::is_directory(home + "/Data")) {
      Say("working on the copy left in " + home);
    } else {
      Say("copying " + data + "/Data to " + home);
      // This deletes the whole work folder, not just the earlier copy, so --work must not name a
      // folder that holds anything else.
      fs::remove_all(work);
      fs::create_directories(home);
      fs::copy(data + "/Data", home + "/Data", fs::copy_options::recursive);
    }
    // The soak leaves before the floors and the table, and before the settings file below is
    // written.
    if (soak.fMinutes > 0) {
      Say("soak run of " + std::to_string(soak.fMinutes) + " minutes");
      const std::string report = RunSoakOnHome(server, home, soak);
      std::cout << report;
      if (!out.empty()) std::ofstream(out, std::ios::binary) << report;
      return 0;
    }
    // One port serves the whole run: it goes into the settings of the copy and to each measure
    // that talks to a server. The server processes therefore have to follow one another, each
    // stopped before the next starts.
    const unsigned short port = FreeUdpPort();
    if (!(platform::RealFileSystem().WriteFile(
            home + "/Data/Parametres.ini",
            "[general]\r\nGestionServerPort=" + std::to_string(port) +
                "\r\nConsolePort=-1\r\n[sauvegarde]\r\nBackupTime=aucune\r\n",
            true)))
      throw std::runtime_error("cannot write a file of the bench");

    TResultTable table;
    const std::string sFloors = "floors (this machine, same run)";

    // Floors of the stores.
    Say("floors: durable replacement of each index, parsing, line files");
    std::map<std::string, TSamples> durable;
    for (const char* xml : {"Factures.xml", "Devis.xml", "Avoirs.xml"}) {
      // A missing index counts as size 0, so its row then shows the cost of replacing an empty
      // file.
      const std::uint64_t size = platform::RealFileSystem().FileSize(home + "/Data/" + xml).value_or(0);
      durable[xml] = MeasureDurableReplace(home + "/Data", size, floorRuns);
      table.Add(SampleRow(
          sFloors,
          std::string("durable replace, size of ") + xml + " (" + std::to_string(size / 1024) + " KB)",
          durable[xml]));
    }
    // This small replacement is the floor for stores further down, both in-process and over the
    // network, so it is measured whichever sections run.
    const TSamples smallDurable = MeasureDurableReplace(home + "/Data", 2048, floorRuns);
    table.Add(SampleRow(sFloors, "durable replace of a 2 KB file", smallDurable));
    // Half the floor runs but at least three: 30 gives 15, and 4 gives 3.
    const TSamples parse =
        MeasureParse({home + "/Data/Factures.xml", home + "/Data/Devis.xml", home + "/Data/Avoirs.xml"},
                     std::max(3, floorRuns / 2));
    table.Add(SampleRow(sFloors, "read and parse the three indexes (pugixml)", parse));
    table.Add(SampleRow(
        sFloors, "  open the three indexes (the store's own load)",
        MeasureIndexOpen({home + "/Data/Factures.xml", home + "/Data/Devis.xml", home + "/Data/Avoirs.xml"},
                         std::max(3, floorRuns / 6))));
    // The line files are named relative to the home, so the change of directory has to come before
    // they are read.
    fs::current_path(home);
    const std::vector<std::string> lineFiles = LineFilesOfTheLookAlikeBuild("Data/Factures.xml");
    const TSamples readLines = MeasureRead(lineFiles, std::max(3, floorRuns / 2));
    table.Add(SampleRow(
        sFloors, "read the " + std::to_string(lineFiles.size()) + " line files of the look-alike build",
        readLines));
    // What a start cannot avoid: parsing the indexes and reading the look-alike files. Medians of
    // 120 and 200 ms give a floor of 320 ms.
    const double startupFloor = parse.Median() + readLines.Median();

    // Start-up of the real server.
    const std::string sStart = "start-up of the server process";
    if (run("start")) {
      Say("start-up of the server, " + std::to_string(startupRuns) + " runs");
      // The first start on the fresh copy also begins the history of changes (the digests of every
      // document and delivery note); the starts timed after it find the history there.
      TSamples firstStart;
      {
        // This start has its own block and its own row, so that the work done once on a new copy
        // does not weigh on the median of the later starts.
        TBenchServer process(server, home, port);
        const std::optional<double> ms = process.StartAndWaitReady(std::chrono::seconds(300));
        if (!ms) throw std::runtime_error("the server did not answer: " + process.StandardError());
        firstStart.Add(*ms);
        process.Stop();
      }
      TSamples startup;
      double peakAfterStart = 0;
      for (int i = 0; i < startupRuns; ++i) {
        // A new process for each run, so that none profits from the memory of the one before; the
        // disk cache of the system stays warm between them.
        TBenchServer process(server, home, port);
        const std::optional<double> ms = process.StartAndWaitReady(std::chrono::seconds(300));
        if (!ms) throw std::runtime_error("the server did not answer: " + process.StandardError());
        startup.Add(*ms);
        // The highest peak of the runs is reported, not their median, because the target is a
        // limit.
        peakAfterStart = std::max(peakAfterStart, process.PeakMemoryMB());
        process.Stop();
      }
      {
        TResultRow r = SampleRow(sStart, "process start to first answered request", startup);
        r.fFloor = startupFloor;
        r.fFloorName = "parse indexes + read look-alike files";
        r.fTarget = "< 2000 ms and < 2.5x floor";
        // Both limits hold at once. With a floor of 320 ms the second one decides, at 800 ms; from
        // a floor of 800 ms upwards the fixed 2000 ms does.
        r.fMet = r.fMedian < 2000 && r.fMedian < 2.5 * startupFloor;
        table.Add(r);
        TResultRow g = SampleRow(sStart, "  first start, beginning the history of changes", firstStart);
        // There was one first start, so a 99th percentile would say nothing.
        g.fP99.reset();
        table.Add(g);
        // Memory is a single value and not a set of samples, so this row is filled by hand.
        TResultRow m;
        m.fSection = sStart;
        m.fName = "peak memory (VmHWM) once started";
        m.fCount = static_cast<std::size_t>(startupRuns);
        m.fMedian = peakAfterStart;
        m.fUnit = "MB";
        m.fTarget = "< 400 MB";
        m.fMet = peakAfterStart < 400;
        table.Add(m);
      }
    }

    // The server's own work per request, in-process.
    TRequestFigures requests;
    // `requests` keeps its default values when this section is left out; the later sections then
    // depend on the branch below for their store messages.
    if (run("requests")) {
      Say("request mix in-process: " + std::to_string(rounds) + " rounds");
      requests = MeasureRequests(home, rounds, reads);
      {
        // Each of these happened once; wrapping the value in a sample set lets SampleRow build the
        // row like the others.
        TSamples create, init;
        create.Add(requests.fFormCreateMs);
        init.Add(requests.fInitialisationMs);
        TResultRow c = SampleRow(sStart, "  in-process: open indexes, port, state", create);
        c.fP99.reset();
        table.Add(c);
        TResultRow n = SampleRow(sStart, "  in-process: listings, look-alikes, numbering", init);
        n.fP99.reset();
        table.Add(n);
      }
      // Measured after the mix, because the size of the log file is known only then.
      const TSamples logReplace = MeasureQuickReplace(home + "/Data", requests.fLogFileBytes, floorRuns);
      table.Add(SampleRow(
          sFloors,
          "write+rename of the request log (" + std::to_string(requests.fLogFileBytes / 1024) + " KB)",
          logReplace));
      const std::string sWork = "server work per request (dispatcher entry to reply, in-process)";
      for (const auto& [id, samples] : requests.fById) {
        TResultRow r = SampleRow(sWork, id, samples);
        // Each request id gets the floor of the write it cannot avoid. The order of the tests
        // matters little, as no id is in both lists; an id in neither is held to the cost of the
        // request log.
        if (auto it = kIndexOfRequest.find(id); it != kIndexOfRequest.end()) {
          // The index's change is a record of the journal: its cost does not grow with the index.
          r.fFloor = smallDurable.Median();
          r.fFloorName = "durable replace of a 2 KB file";
          r.fTarget = "< 5x floor";
          r.fMet = r.fMedian < 5 * *r.fFloor;
        } else if (kDeliveryNoteWriters.count(id)) {
          r.fFloor = smallDurable.Median();
          r.fFloorName = "durable replace of a 2 KB file";
          r.fTarget = "< 1 ms";
          r.fMet = r.fMedian < 1;
        } else {
          r.fFloor = logReplace.Median();
          r.fFloorName = "write+rename of the request log";
          // Both kinds share the same floor but not the target: GRILLEFACTURES may take up to 60
          // ms, while INFOFACTURE has to stay under 1 ms.
          const bool full = kFullListings.count(id) > 0;
          r.fTarget = full ? "< 60 ms" : "< 1 ms";
          r.fMet = r.fMedian < (full ? 60 : 1);
        }
        // Has to follow the choice of target above, since it overrides it: a single refusal is
        // enough to mark the row as missed.
        if (auto refused = requests.fRefused.find(id); refused != requests.fRefused.end()) {
          // A refused request is quick: its figure says nothing of a store.
          r.fName +=
              " (" + std::to_string(refused->second) + " of " + std::to_string(samples.Count()) + " refused)";
          r.fTarget = "every request served";
          r.fMet = false;
        }
        table.Add(r);
      }
      table.Add(SampleRow(sWork, "(after the reply: request-log copy)", requests.fAfterReply));
    } else if (run("udp") || run("bursts") || run("console") || run("backup") || run("journal")) {
      // Without the request mix, the messages that the stores send are taken from the copy
      // directly.
      requests.fStoreMessages = StoreMessagesOf(home, 200);
    }
    if (run("recall")) {
      Say("recall over the whole history: index build and " + std::to_string(recallQueries) +
          " queries of each kind");
      AddRecallRows(table, recallQueries);
    }

    // Over the network.
    const std::string sUdp = "over UDP on loopback (real server process)";
    // Stays 0 when no network section runs, and the report then says nothing of it.
    int stopStatus = 0;
    // The three sections share one server process, in this order, so each starts from the state
    // and the memory peak that the one before left.
    if (run("udp") || run("rush") || run("bursts")) {
      TBenchServer process(server, home, port);
      if (!process.StartAndWaitReady(std::chrono::seconds(300)))
        throw std::runtime_error("the server did not answer: " + process.StandardError());
      // The same payload and the same number of runs as the probe, so that the difference between
      // the two is the server's part.
      const TSamples echo = MeasureUdpEcho("test", probeRuns);
      table.Add(SampleRow(sFloors, "bare UDP echo round trip on loopback", echo));
      if (run("udp")) {
        Say("network: probe and " + std::to_string(pollers) + " polling clients for " +
            std::to_string(udpSeconds) + " s");
        // Probed before the load starts, so this is the round trip of a server with nothing else
        // to do.
        const TSamples probe = MeasureProbe(port, probeRuns);
        const TUdpFigures load = RunPollingLoad(port, pollers, udpSeconds, requests.fStoreMessages);
        // Read before the rush and the bursts, which could raise the peak of the same process.
        const double peakAfterLoad = process.PeakMemoryMB();
        {
          TResultRow r = SampleRow(sUdp, "probe \"test\" round trip", probe);
          r.fFloor = echo.Median();
          r.fFloorName = "bare UDP echo";
          table.Add(r);
          TResultRow p =
              SampleRow(sUdp, "poll UPDATEGRILLEFACTURES, " + std::to_string(pollers) + " clients every 2 s",
                        load.fPolls);
          p.fFloor = echo.Median();
          p.fFloorName = "bare UDP echo";
          // No index write holds the event loop: the polls beside the stores stay quick.
          p.fTarget = "p99 < 30 ms";
          // The percentile is optional: without one the row counts as missed, and the empty value
          // is not read.
          p.fMet = p.fP99 && *p.fP99 < 30;
          table.Add(p);
          TResultRow s = SampleRow(sUdp, "store UPDATEFACTURE, one client every 1 s", load.fStores);
          s.fFloor = smallDurable.Median();
          s.fFloorName = "durable replace of a 2 KB file";
          table.Add(s);
          // A count of failures among count events, whose target is none.
          const auto addNoneRow = [&table, &sUdp](const std::string& name, double count, double failures) {
            TResultRow row;
            row.fSection = sUdp;
            row.fName = name;
            row.fCount = static_cast<std::size_t>(count);
            row.fMedian = failures;
            row.fUnit = "";
            row.fTarget = "0";
            row.fMet = failures == 0;
            table.Add(row);
          };
          const auto sent = load.fPollsSent + load.fStoresSent;
          // Polls and stores are added up: 300 polls with 299 answered and 30 stores with 30
          // answered make 1 lost of 330.
          addNoneRow("replies lost (of " + std::to_string(sent) + " requests)", sent,
                     (load.fPollsSent - load.fPollsAnswered) + (load.fStoresSent - load.fStoresAnswered));
          addNoneRow("stored invoices missing from a client's polls", load.fEntriesExpected,
                     load.fEntriesMissed);
          TResultRow m;
          m.fSection = sUdp;
          m.fName = "peak memory (VmHWM) after the run";
          m.fCount = 1;
          m.fMedian = peakAfterLoad;
          m.fUnit = "MB";
          m.fTarget = "< 400 MB";
          m.fMet = peakAfterLoad < 400;
          table.Add(m);
        }

        // Uses the times recorded in the load above and sends nothing more; a poll counts as slow
        // above 60 ms.
        AddPollsBehindStoresRows(table, PollsBehindStores(load, 60));
      }
      if (run("rush")) {
        Say("fair delivery: small requests beside a listing, morning rush of " + std::to_string(rushClients));
        // The process is passed along so that its peak memory can be read while it still runs.
        AddFairnessRows(table, MeasureFairness(port, rushClients, pollers, process), echo.Median());
      }
      if (run("bursts")) {
        Say("hostile bursts and a full request log");
        // The bursts need an invoice code: the first field of the first store message, or a fixed
        // one when there are no messages.
        const std::string code =
            requests.fStoreMessages.empty()
                ? std::string("FA10001")
                : requests.fStoreMessages.front().substr(0, requests.fStoreMessages.front().find(';'));
        AddBurstRows(table, MeasureBursts(port, code));
      }
      // The status is kept for the end of the report, where any value but 0 is mentioned.
      stopStatus = process.Stop();
    }
    // The shared process has ended by now, so its port is free for the servers of the sections
    // that follow.
    if (run("console"))
      AddConsoleRows(table, server, home, port, pollers, udpSeconds, probeRuns, requests.fStoreMessages);
    if (run("backup")) AddBackupRows(table, server, home, port, pollers, requests.fStoreMessages);

    if (run("journal")) {
      Say("indexes behind their journal: " + std::to_string(udpSeconds) +
          " s of stores and polls, then a start with " + std::to_string(journalChanges) +
          " changes to replay");
      // Runs after the other sections because it stores thousands of changes in the copy, which
      // would alter what they measure. It throws when there are no store messages, and the whole
      // run then ends without a table.
      const TIndexJournalFigures journal =
          MeasureIndexJournal(home, requests.fStoreMessages, udpSeconds, journalChanges);
      {
        const std::string sJournal = "indexes behind their journal (in-process, event loop running)";
        TResultRow b = SampleRow(
            sJournal, "index files behind the last acknowledged change (store every 1 s, 20 clients polling)",
            journal.fBehind);
        b.fTarget = "p99 < 1000 ms";
        // A run without any checkpoint has shown nothing, so it does not meet the target.
        b.fMet = !journal.fBehind.Empty() && b.fP99 && *b.fP99 < 1000;
        table.Add(b);
        TResultRow w = SampleRow(sJournal, "start with an empty journal", journal.fStartWithout);
        w.fP99.reset();
        table.Add(w);
        // The name gives the number of changes that were really left in the journal, which can
        // differ from --journal-changes.
        TResultRow r =
            SampleRow(sJournal, "start with " + std::to_string(journal.fReplayed) + " changes to replay",
                      journal.fStartWithJournal);
        r.fP99.reset();
        r.fFloor = journal.fStartWithout.Median();
        r.fFloorName = "start with an empty journal";
        r.fTarget = "< 2x floor";
        // If the start with an empty journal takes 800 ms, the one with the replay must stay below
        // 1600 ms.
        r.fMet = r.fMedian < 2 * *r.fFloor;
        table.Add(r);
      }
    }

    // The report is put together once, so that the screen and the file of --out get the same text.
    std::ostringstream text;
    text << "Benchmark of " << data << " (server " << server << ")\n";
    // Taken from the original data folder and not from the copy, which holds just Data/; the
    // report does without it if the file is missing.
    if (auto summary = platform::RealFileSystem().ReadWholeFile(data + "/generate_data.txt"))
      text << *summary;
    text << "\n" << table.Text();
    // Such replies may be quick because they did no work, so they are listed for the reader to
    // weigh the figures.
    if (!requests.fSuspiciousReplies.empty()) {
      text << "Empty replies where the data should give one:\n";
      for (const std::string& s : requests.fSuspiciousReplies) text << "  " << s << "\n";
    }
    if (stopStatus != 0) text << "The server's exit status after SIGTERM was " << stopStatus << "\n";
    std::cout << text.str();
    if (!out.empty()) {
      // A missing folder is created, so that a long run does not lose its report for want of one.
      fs::create_directories(fs::absolute(out).parent_path());
      std::ofstream file(out, std::ios::binary);
      file << text.str();
    }
    if (!rows.empty()) {
      fs::create_directories(fs::absolute(rows).parent_path());
      // The rows carry the last part of the data path as their label: /srv/office-large gives
      // office-large.
      std::ofstream(rows, std::ios::binary) << RowsText(fs::path(data).filename().string(), table.Rows());
    }
  } catch (const std::exception& e) {
    // The table is printed last, so after an error here the figures measured so far are not shown.
    std::cerr << "borvan_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
