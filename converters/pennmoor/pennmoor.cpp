// pennmoor: converts an Office 2007 package (DOCX, XLSX, PPTX) into the text
// or XML that the indexer reads back as a page.
//
//   pennmoor package folder/output-file [-isx]
//
// Exit status: 0 output written; 1 too few arguments, the package cannot be
// opened, or its text cannot be converted or written; 2 the output folder
// cannot be entered or the output file cannot be written; 3 not an Office
// 2007 package; 4 the output path has no '/'. The members it extracts into
// the output folder are removed again on every way out.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <unzip.h>

#include "converters/pennmoor/office_xml.h"
#include "converters/pennmoor/package_members.h"

namespace {

struct Options {
  bool meta = false;      // -i: the properties head block
  bool stringsOnly = false;  // -s: a workbook's shared strings only
  bool parseXml = false;  // -x: workbook and slide XML into text
};

struct Run {
  unzFile archive = nullptr;
  ExtractedMembers members;
  std::string output;  // the output file name, relative to the output folder
};

// Ends the run: every extracted member is removed, the archive closed.
int Finish(Run* run, int status) {
  RemoveAllMembers(&run->members);
  if (run->archive) unzClose(run->archive);
  run->archive = nullptr;
  fflush(stdout);
  return status;
}

bool Extract(Run* run, const char* member) {
  return do_extract_onefile(run->archive, member, &run->members) == 0;
}

// The properties step: the head block of docProps/core.xml, when there is one.
void WriteProperties(Run* run, const char* kind) {
  if (!Extract(run, "docProps/core.xml")) return;
  printf("found properties for document\n");
  if (!ParseXMLForMeta("core.xml", run->output.c_str()))
    printf("Failed to parse meta properties from %s 2007 document\n", kind);
  RemoveMember(&run->members, "core.xml");
}

// Appends the member file name to out as it is, in blocks of 1,024 bytes.
void AppendMemberFile(const std::string& name, FILE* out) {
  FILE* in = fopen(name.c_str(), "rb");
  if (!in) {
    printf("Unable to read from %s\n", name.c_str());
    return;
  }
  char block[1024];
  size_t got;
  while ((got = fread(block, 1, sizeof(block), in)) > 0) fwrite(block, 1, got, out);
  fclose(in);
}

// Extracts prefix%d.xml from number first on until the first missing one;
// returns the bare names in order.
std::vector<std::string> ExtractNumbered(Run* run, const char* prefix, int first,
                                         std::vector<std::string> names) {
  for (int n = first; n < std::numeric_limits<int>::max(); ++n) {
    std::string member = prefix + std::to_string(n) + ".xml";
    if (!Extract(run, member.c_str())) break;
    names.push_back(BareMemberName(member.c_str()));
  }
  return names;
}

int ConvertWord(Run* run, const Options& options) {
  remove(run->output.c_str());
  printf("found word 2007 document\n");
  if (options.meta) WriteProperties(run, "word");
  if (!ParseAndStripXMLFile("document.xml", run->output.c_str())) {
    printf("Unable to write to %s\n", run->output.c_str());
    return Finish(run, 1);
  }
  RemoveMember(&run->members, "document.xml");
  return Finish(run, 0);
}

int ConvertWorkbook(Run* run, const Options& options) {
  printf("Found excel 2007 document\n");
  remove(run->output.c_str());
  StringTable table;
  if (options.parseXml) {
    if (!ParseStringTable("sharedStrings.xml", &table)) {
      printf("Unable to read from %s\n", "sharedStrings.xml");
      return Finish(run, 1);
    }
    RemoveMember(&run->members, "sharedStrings.xml");
  } else {
    if (rename("sharedStrings.xml", run->output.c_str()) != 0) {
      printf("Unable to write to %s\n", run->output.c_str());
      return Finish(run, 1);
    }
    ForgetMember(&run->members, "sharedStrings.xml");
  }
  if (options.meta) WriteProperties(run, "excel");
  int status = 0;
  if (!options.stringsOnly) {
    std::vector<std::string> sheets = ExtractNumbered(run, "xl/worksheets/sheet", 1, {});
    FILE* out = fopen(run->output.c_str(), "a");
    if (!out) {
      printf("Unable to write to %s\n", run->output.c_str());
      status = 2;
    } else {
      for (const std::string& sheet : sheets) {
        if (options.parseXml) {
          ParseExcelFile(sheet.c_str(), table, out);
          fputc('\n', out);
        } else {
          AppendMemberFile(sheet, out);
        }
        RemoveMember(&run->members, sheet);
      }
      if (fclose(out) != 0) {
        printf("Unable to write to %s\n", run->output.c_str());
        status = 2;
      }
    }
  }
  FreeStringTable(&table);
  return Finish(run, status);
}

int ConvertPresentation(Run* run, const Options& options) {
  remove(run->output.c_str());
  printf("found powerpoint 2007 document\n");
  if (options.meta) WriteProperties(run, "powerpoint");
  std::vector<std::string> slides = ExtractNumbered(run, "ppt/slides/slide", 2, {"slide1.xml"});
  FILE* out = fopen(run->output.c_str(), "a");
  if (!out) {
    printf("Unable to write to %s\n", run->output.c_str());
    return Finish(run, 2);
  }
  for (const std::string& slide : slides) {
    if (options.parseXml) {
      char* data;
      int length;
      if (!FileToMemory(slide.c_str(), &data, &length)) {
        printf("Unable to read from %s\n", slide.c_str());
        fclose(out);
        return Finish(run, 1);
      }
      WriteStrippedText(data, static_cast<size_t>(length), out);
      free(data);
    } else {
      AppendMemberFile(slide, out);
    }
    RemoveMember(&run->members, slide);
  }
  if (fclose(out) != 0) {
    printf("Unable to write to %s\n", run->output.c_str());
    return Finish(run, 2);
  }
  return Finish(run, 0);
}

// True when name is one of the member files a conversion writes into the
// output folder, which would destroy the output (or the member) on the way.
bool IsMemberFileName(const std::string& name) {
  if (name == "document.xml" || name == "sharedStrings.xml" || name == "core.xml") return true;
  for (const char* prefix : {"sheet", "slide"}) {
    size_t n = strlen(prefix);
    if (name.size() > n + 4 && name.compare(0, n, prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".xml") == 0 &&
        name.find_first_not_of("0123456789", n) == name.size() - 4)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  printf("Office 2007 Plugin for Vesk Search Engine\n");
  printf("V%s (build %s)\n", "1.0", "1002");
  printf("Converts DOCX, XLSX and PPTX packages into text\n");
  if (argc < 3) {
    printf("Usage: %s package folder/output-file [-isx]\n", argv[0]);
    return 1;
  }
  Run run;
  const char* package = argv[1];
  std::string outputPath = argv[2];
  size_t slash = outputPath.rfind('/');
  if (slash == std::string::npos) {
    printf("The output path %s has no folder part, aborting\n", argv[2]);
    return 4;
  }
  std::string folder = slash == 0 ? "/" : outputPath.substr(0, slash);
  run.output = outputPath.substr(slash + 1);
  Options options;
  if (argc >= 4 && argv[3][0] == '-') {
    options.meta = strchr(argv[3], 'i') != nullptr;
    options.stringsOnly = strchr(argv[3], 's') != nullptr;
    options.parseXml = strchr(argv[3], 'x') != nullptr;
  }
  if (folder.size() >= kNameBufferBytes) {
    printf("Error changing into %s, aborting: the folder name is longer than %zu bytes\n",
           folder.c_str(), kNameBufferBytes - 1);
    return 2;
  }
  if (run.output.empty() || run.output.size() >= kNameBufferBytes ||
      IsMemberFileName(run.output)) {
    printf("Unable to write to %s: an output file name of 1 to %zu bytes that is no member "
           "file name is needed\n", outputPath.c_str(), kNameBufferBytes - 1);
    return 2;
  }

  std::string packageName = package;
  if (packageName.size() >= kNameBufferBytes) {
    printf("Cannot open %s: the package name is longer than %zu bytes\n", package,
           kNameBufferBytes - 1);
    return 1;
  }
  run.archive = unzOpen64(packageName.c_str());
  if (!run.archive && packageName.size() + 4 < kNameBufferBytes) {
    packageName += ".zip";
    run.archive = unzOpen64(packageName.c_str());
  }
  if (!run.archive) {
    printf("Cannot open %s or %s.zip\n", package, package);
    return 1;
  }
  printf("%s opened\n", packageName.c_str());
  if (chdir(folder.c_str()) != 0) {
    printf("Error changing into %s, aborting\n", folder.c_str());
    return Finish(&run, 2);
  }

  if (Extract(&run, "word/document.xml")) return ConvertWord(&run, options);
  if (Extract(&run, "xl/sharedStrings.xml")) return ConvertWorkbook(&run, options);
  if (Extract(&run, "ppt/slides/slide1.xml")) return ConvertPresentation(&run, options);
  printf("not a valid powerpoint/word/excel 2007 document");
  return Finish(&run, 3);
}
