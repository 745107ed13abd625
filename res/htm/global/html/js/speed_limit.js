// The download speed limit: the list of choices the launcher sends, the label
// of a limit, and the typed limit of the options dialog (1 to 999999 KB/s).

var SPEED_CUSTOM = "custom";
var SPEED_TYPED_MIN = 1;
var SPEED_TYPED_MAX = 999999;

// "label=bytes,label=bytes,..." into the page's list.
function InitSpeedLimits(list) {
  Launcher.speedLimits = [];
  String(list || "").split(",").forEach(function (entry) {
    var equals = entry.lastIndexOf("=");
    if (equals <= 0) return;
    var bytes = parseInt(entry.substring(equals + 1), 10);
    if (isNaN(bytes) || bytes < 0) return;
    Launcher.speedLimits.push({ label: entry.substring(0, equals), bytes: bytes });
  });
  fillSpeedChoice(Launcher.speedLimit);
}

function speedLimitLabel(bytes) {
  for (var i = 0; i < Launcher.speedLimits.length; ++i) {
    if (Launcher.speedLimits[i].bytes === bytes) return Launcher.speedLimits[i].label;
  }
  return Math.ceil(bytes / 1024) + " " + getLocalized("kbs");
}

function setOptionsDownloadingSpeedLimit(bytes) {
  var limit = parseInt(bytes, 10);
  Launcher.speedLimit = isNaN(limit) || limit < 0 ? 0 : limit;
  $("#speed_limit_label").text(speedLimitLabel(Launcher.speedLimit));
  fillSpeedChoice(Launcher.speedLimit);
}

// The speed choice of the options dialog, the given limit chosen.
function fillSpeedChoice(bytes) {
  var select = document.getElementById("speed_choice");
  if (!select) return;
  while (select.firstChild) select.removeChild(select.firstChild);
  var listed = false;
  Launcher.speedLimits.forEach(function (entry) {
    var option = document.createElement("option");
    option.value = String(entry.bytes);
    option.textContent = entry.label;
    if (entry.bytes === bytes) {
      option.selected = true;
      listed = true;
    }
    select.appendChild(option);
  });
  var custom = document.createElement("option");
  custom.value = SPEED_CUSTOM;
  custom.textContent = getLocalized("speed_custom");
  select.appendChild(custom);
  var typed = document.getElementById("speed_typed");
  if (!listed) {
    custom.selected = true;
    typed.value = String(Math.ceil(bytes / 1024));
  } else {
    typed.value = "";
  }
  $("#speed_typed_row").toggleClass("hidden", listed);
  $(typed).removeClass("invalid");
}

// The typed value in KB/s when it is a whole number in range, else null.
function typedSpeedKbs(text) {
  if (!/^[0-9]+$/.test(text)) return null;
  var value = parseInt(text, 10);
  return value >= SPEED_TYPED_MIN && value <= SPEED_TYPED_MAX ? value : null;
}

// The limit the dialog shows, in bytes per second; null while the typed value is invalid.
function chosenSpeedLimit() {
  var select = document.getElementById("speed_choice");
  if (!select || select.value === "") return Launcher.speedLimit;
  if (select.value !== SPEED_CUSTOM) return parseInt(select.value, 10);
  var kbs = typedSpeedKbs(document.getElementById("speed_typed").value);
  return kbs === null ? null : kbs * 1024;
}

function bindSpeedChoice() {
  $("#speed_choice").on("change", function () {
    var custom = this.value === SPEED_CUSTOM;
    $("#speed_typed_row").toggleClass("hidden", !custom);
    if (custom) $("#speed_typed").trigger("focus");
    onOptionsChanged();
  });
  $("#speed_typed").on("input", function () {
    var digits = this.value.replace(/[^0-9]/g, "");
    if (digits !== this.value) this.value = digits;
    $(this).toggleClass("invalid", typedSpeedKbs(this.value) === null);
    onOptionsChanged();
  });
}
