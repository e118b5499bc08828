// Catalogue panels and folder charts stay beneath the folder named: a panel
// or chart reached through a symbolic link that leads out of it is refused
// in one line, links that stay inside are followed, and a FIFO among the
// panels is refused without waiting on it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_builder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

class Beneath : public testing::Test {
protected:
    void SetUp() override {
        chart_ = kaptest::KapBuilder::chart({{1, 2}}, 4).build();
        fs::create_directories(dir_.file("cat/inside"));
        fs::create_directories(dir_.file("elsewhere"));
        vt::write_file(dir_.file("cat/inside/a.kap"), chart_);
        vt::write_file(dir_.file("elsewhere/y.KAP"), chart_);
        // Links out of the folder: a subfolder, a file by absolute and by
        // relative path; links that stay in it.
        fs::create_directory_symlink(dir_.file("elsewhere"), dir_.file("cat/sub"));
        fs::create_symlink(dir_.file("elsewhere/y.KAP"), dir_.file("cat/abs.kap"));
        fs::create_symlink("../elsewhere/y.KAP", dir_.file("cat/rel.kap"));
        fs::create_symlink("inside/a.kap", dir_.file("cat/near.kap"));
        fs::create_directory_symlink("inside", dir_.file("cat/alias"));
        ASSERT_EQ(mkfifo(dir_.file("cat/pipe.kap").c_str(), 0600), 0);
    }
    std::vector<ChartEntry> panels(const std::string& fn) {
        const std::string catalogue = dir_.file("cat/1.BSB");
        return BSB_catalogue_panels({"VER/3.0\r\n", "CHT/NA=x\r\n", "K01/NA=One,FN=" + fn + "\r\n"},
                                    catalogue);
    }
    vt::TempDir dir_;
    std::string chart_;
};

TEST_F(Beneath, CataloguePanelsResolveInsideTheirFolder) {
    const std::string cat = dir_.file("cat/1.BSB");
    const std::string outside = "The K01 record of " + cat + " names a panel file outside its folder";
    const struct {
        const char* fn;
        std::string path;     // of a panel to read
        std::string failure;  // else the line
    } cases[] = {
        {"inside/a.kap", dir_.file("cat/inside/a.kap"), ""},
        {"INSIDE/A.KAP", "", "Panel INSIDE/A.KAP named by the K01 record of " + cat + " is missing"},
        {"inside/A.KAP", dir_.file("cat/inside/a.kap"), ""},  // the case of the file's name
        {"near.kap", dir_.file("cat/near.kap"), ""},
        {"alias/a.kap", dir_.file("cat/alias/a.kap"), ""},
        {"sub/y.KAP", "", outside + " (FN=sub/y.KAP, through a symbolic link)"},
        {"sub/Y.kap", "", outside + " (FN=sub/Y.kap, through a symbolic link)"},
        {"abs.kap", "", outside + " (FN=abs.kap, through a symbolic link)"},
        {"rel.kap", "", outside + " (FN=rel.kap, through a symbolic link)"},
        {"../elsewhere/y.KAP", "", outside + " (FN=../elsewhere/y.KAP)"},
        {"pipe.kap", "",
         "Panel pipe.kap named by the K01 record of " + cat + " is a FIFO (named pipe), not a chart file"},
        {"inside", "",
         "Panel inside named by the K01 record of " + cat + " is a folder, not a chart file"},
    };
    alarm(20);  // opening the FIFO would wait for ever
    for (const auto& c : cases) {
        const std::vector<ChartEntry> got = panels(c.fn);
        ASSERT_EQ(got.size(), 1u) << c.fn;
        EXPECT_EQ(got[0].failure, c.failure) << c.fn;
        if (c.failure.empty()) {
            EXPECT_EQ(got[0].path, c.path) << c.fn;
        }
    }
    alarm(0);
}

// A folder run reads what lies below the folder: linked subfolders are not
// entered, a chart linked from outside is refused, links inside are kept.
TEST_F(Beneath, FolderChartsStayInTheFolder) {
    alarm(20);
    const std::vector<ChartEntry> got = BSB_expand_input(dir_.file("cat"));
    alarm(0);
    const std::string folder = dir_.file("cat");
    const auto refusal = [&](const char* name) {
        return "Chart " + dir_.file(std::string("cat/") + name) + " in the folder " + folder +
               " leads outside it through a symbolic link";
    };
    const std::vector<std::pair<std::string, std::string>> expected = {
        {dir_.file("cat/abs.kap"), refusal("abs.kap")},
        {dir_.file("cat/inside/a.kap"), ""},
        {dir_.file("cat/near.kap"), ""},
        {dir_.file("cat/rel.kap"), refusal("rel.kap")},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].path, expected[i].first) << i;
        EXPECT_EQ(got[i].failure, expected[i].second) << i;
    }
}

}  // namespace
