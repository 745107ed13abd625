// The integrity check (recovery) of the options' support tab: its block, its
// button and the dialog that asks before the check starts.

// visibility "HIDE" hides the block; enabled "TRUE" enables its button.
function setDisplayRecovery(visibility, enabled) {
  $("#recovery_block").toggleClass("hidden", visibility === "HIDE");
  $("#btn_integrity").prop("disabled", enabled !== "TRUE");
}

function showIntegrityDialog() {
  if ($("#btn_integrity").prop("disabled")) return;
  var dialog = $("#integrity_dialog");
  openModal(dialog, getLocalized("integrity_title"), {
    buttons: [
      {
        text: getLocalized("integrity-continue"),
        "class": "primary",
        click: function () {
          dialog.dialog("close");
          closeOptionsDialog();
          doCMD({ cmd: "PCMD_ON_LAUNCH_INTEGRITY" });
        }
      },
      {
        text: getLocalized("BtnCancel"),
        click: function () {
          dialog.dialog("close");
        }
      }
    ],
    close: function () {
      dialog.dialog("destroy").addClass("hidden");
    }
  });
}
