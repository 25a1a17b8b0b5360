// The read-records command through the main window's operations, against the simulated
// instruments: the download lands in the list, the fields, the working copy and the caption.
#include "app/ControllerFixture.h"
#include "app/InstrumentCommand.h"
#include "instrument/InstrumentImages.h"
#include "instrument/SimulatedUsbInstrument.h"

namespace plakon::test {
namespace {

using instrument::DownloadOutcome;

class DownloadTest : public ControllerTest {
  protected:
    // No serial port can be reached: an empty ports folder and no default devices.
    instrument::SerialChannel serial{instrument::PortMap(dir / "no-ports", false)};

    std::unique_ptr<app::InstrumentCommand> Command(instrument::Ch375Device& usb) {
        return std::make_unique<app::InstrumentCommand>(
            c, view, [](const std::function<void()>& work) { work(); }, serial, usb);
    }
};

TEST_F(DownloadTest, UsbRecordsBecomeTheOpenData) {
    instrument::SimulatedUsbInstrument usb(instrument::BuildUsbImage({
        {{1, 2, 3, 4}, {0, 200}, {200, 195, 230}},
        {{12, 0, 5, 7}, {1, 44}, {4140, 4100}},
    }));
    auto command = Command(usb);
    view.fileAnswers.push_back((dir / "down").string());
    ASSERT_TRUE(command->Run());
    EXPECT_EQ(command->Wait(), DownloadOutcome::Success);

    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[0].texts.name, "1234");
    EXPECT_EQ(view.rows[1].texts.name, "12057");
    EXPECT_EQ(view.rows[1].texts.points, "2");
    EXPECT_EQ(Field(app::ids::kName), "1234");
    EXPECT_EQ(Field(app::ids::kDesign), "200");
    EXPECT_EQ(Field(app::ids::kPointCount), "3");
    EXPECT_EQ(view.grid.RowCount(), 4);
    EXPECT_EQ(c.CurrentDataFile(), (dir / "down.TKY").string()) << "the default extension is added";
    EXPECT_EQ(view.caption, "TM-60系列vadazaduzirira" + std::string("V2.10") + " - " +
                                (dir / "down.TKY").string());
    EXPECT_NE(view.log.find("读取仪表记录成功。\r\n"), std::string::npos);
    EXPECT_TRUE(view.buttons[app::ids::kReport]);
    // The working copy now is the downloaded file, and the index points into it.
    EXPECT_EQ(ReadAll(files.WorkingCopy()), ReadAll(dir / "down.TKY"));
    EXPECT_EQ(c.DataPositionIndex(), (std::vector<int64_t>{1216, 1222}));
    // A click on the second row loads it from the working copy.
    c.ShowComponent(1);
    EXPECT_EQ(Field(app::ids::kDesign), "4140");
    EXPECT_EQ(view.grid.GetItemText(2, 1), "4100");
    EXPECT_FALSE(c.Flags().modified);
}

TEST_F(DownloadTest, NoInstrumentIsReportedAndNothingChanges) {
    auto before = ReadAll(files.WorkingCopy());
    instrument::UsbSimulatorOptions absent;
    absent.attached = false;
    instrument::SimulatedUsbInstrument usb({}, absent);
    auto command = Command(usb);
    EXPECT_FALSE(command->Run());
    EXPECT_EQ(view.log, "无法连接！\r\n");
    EXPECT_TRUE(view.fileDialogs.empty());
    EXPECT_EQ(ReadAll(files.WorkingCopy()), before);
}

TEST_F(DownloadTest, ABrokenLinkKeepsTheWorkingCopyAndResetsTheButtons) {
    OpenThree();
    auto before = ReadAll(files.WorkingCopy());
    std::vector<instrument::UsbRecord> records(
        40, instrument::UsbRecord{{1, 1, 1, 1}, {0, 100}, std::vector<uint16_t>(50, 100)});
    instrument::UsbSimulatorOptions pulled;
    pulled.failAfterBlocks = 3;
    instrument::SimulatedUsbInstrument usb(instrument::BuildUsbImage(records), pulled);
    auto command = Command(usb);
    view.fileAnswers.push_back((dir / "broken.TKY").string());
    ASSERT_TRUE(command->Run());
    EXPECT_EQ(command->Wait(), DownloadOutcome::BrokenLink);
    EXPECT_NE(view.log.find("=>读取数据异常，请检查数据线是否连接好。\r\n"), std::string::npos);
    EXPECT_EQ(ReadAll(files.WorkingCopy()), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.TKY"));
    EXPECT_TRUE(view.buttons[app::ids::kOpen]);
    EXPECT_FALSE(view.buttons[app::ids::kReport]);
}

}  // namespace
}  // namespace plakon::test
