/*
 * Runs the dialog service in its two modes. With no scripted dialogs alive, a question gets the
 * cancelling answer its buttons allow and file dialogs fail. While a TKxScriptedDialogs object
 * lives, KxDialogs() hands out its queued answers and file names in order, records each question's
 * text, and fails the running test on a question nothing was queued for.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "KxDialogs.h"
#include "KxScriptedDialogs.h"

TEST(Dialogs, SilentServiceCancels) {
  EXPECT_EQ(KxDialogs().MessageDlg("x", TMsgDlgType::mtConfirmation, mbYesNoCancel), mrCancel);
  EXPECT_EQ(KxDialogs().MessageDlg("x", TMsgDlgType::mtConfirmation, mbYesNo), mrNo);
  EXPECT_EQ(KxDialogs().MessageDlg("x", TMsgDlgType::mtError, mbOK), mrOk);
  TKxFileDialogRequest r;
  EXPECT_FALSE(KxDialogs().OpenFile(r));
}

TEST(Dialogs, ScriptedAnswersInOrderAndRecords) {
  TKxScriptedDialogs d;
  d.Answer(mrYes, "save").Answer(mrNo).ChooseFile("/tmp/a.dat").ChooseFile("");
  EXPECT_EQ(
      KxDialogs().MessageDlg("Do you want to save?", TMsgDlgType::mtConfirmation, mbYesNoCancel),
      mrYes);
  EXPECT_EQ(KxDialogs().MessageDlg("Other", TMsgDlgType::mtWarning, mbYesNo), mrNo);
  TKxFileDialogRequest r;
  EXPECT_TRUE(KxDialogs().OpenFile(r));
  EXPECT_EQ(r.FileName, "/tmp/a.dat");
  // The queued empty file name makes this second file dialog report no choice.
  EXPECT_FALSE(KxDialogs().SaveFile(r));
  EXPECT_EQ(d.Texts(), QStringList({"Do you want to save?", "Other"}));
}

TEST(Dialogs, UnexpectedQuestionFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        TKxScriptedDialogs d;
        KxDialogs().MessageDlg("surprise", TMsgDlgType::mtError, mbOK);
      },
      "unexpected message box");
}
