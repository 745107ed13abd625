// The launcher page: its state, the functions the launcher calls, and the
// controls that send the launcher's commands.

var Launcher = {
  lang: "en",
  updateUrl: "about:blank",
  seeding: true,
  torrentPort: 6800,
  speedLimit: 0,
  scale: 0,
  launchCount: 0,
  autoUpdate: true,
  selectedContent: "",
  content: null,
  speedLimits: [],
  langs: [],
  zoomList: null,
  launchTypes: {},
  installationId: "",
  slidesFolder: "",
  installMode: false,
  playKind: "normal",
  playEnabled: false,
  progressButton: "NONE",
  autoUpdateControl: "ENABLED"
};

// --- status line and progress ------------------------------------------------

var statusTimer = null;
var statusShowsNotice = false;

function pvt_stopSpeedNotice() {
  if (statusTimer) clearInterval(statusTimer);
  statusTimer = null;
  statusShowsNotice = false;
  $("#speed_limited_msg").addClass("hidden");
  $("#status_msg").removeClass("hidden");
}

function setStatusMsg(text, type) {
  type = String(type || "");
  var status = $("#status_msg");
  // Markup from the launcher's own texts; as markup only, never as script.
  status[0].innerHTML = text === undefined || text === null ? "" : String(text);
  status.attr("class", type);
  $("#status_icon").attr("class", type + "_ICON");
  $("#status_area").toggleClass("no-icon", type === "" || type === "NORMAL");
  var final = type === "ERROR" || type === "COMPLETED" || type === "WARNING";
  $("#progress_bar, #progress_text").toggleClass("hidden", final);
  if (type === "DOWNLOADING" && Launcher.speedLimit > 0) {
    // Every 10 seconds the line and the notice that the speed is limited take turns.
    if (!statusTimer) {
      statusTimer = setInterval(function () {
        statusShowsNotice = !statusShowsNotice;
        $("#status_msg").toggleClass("hidden", statusShowsNotice);
        $("#speed_limited_msg").toggleClass("hidden", !statusShowsNotice);
      }, 10000);
    }
  } else {
    pvt_stopSpeedNotice();
  }
}

function setProgress(percent, stats, speed) {
  var value = parseInt(percent, 10);
  if (isNaN(value)) value = 0;
  value = Math.max(0, Math.min(100, value));
  $("#progress_fill").css("width", value + "%");
  var text = document.getElementById("progress_text");
  while (text.firstChild) text.removeChild(text.firstChild);
  if (stats) {
    var speedSpan = document.createElement("span");
    speedSpan.className = "speed";
    speedSpan.textContent = speed || "";
    text.appendChild(speedSpan);
    if (speed) text.appendChild(document.createElement("br"));
    text.appendChild(document.createTextNode(stats + " | " + value + "%"));
  } else if (value > 0) {
    text.appendChild(document.createTextNode(value + "%"));
  }
}

// --- progress buttons --------------------------------------------------------

var progressButtonTimer = null;
var progressButtonPending = null;

function pvt_showProgressButton(name, fadeMs) {
  $(".progress-button").stop(true, true).hide();
  Launcher.progressButton = name;
  var button = $("#pbtn_" + name);
  if (!button.length) {
    Launcher.progressButton = "NONE";
    return;
  }
  if (fadeMs) button.fadeIn(fadeMs);
  else button.show();
}

function setProgressButton(name, delayed) {
  name = String(name || "NONE");
  if (name === "NONE") {
    if (progressButtonTimer) clearTimeout(progressButtonTimer);
    progressButtonTimer = null;
    progressButtonPending = null;
    $(".progress-button").stop(true, true).hide();
    Launcher.progressButton = "NONE";
    return;
  }
  if (delayed === "TRUE" && (Launcher.progressButton === "NONE" || progressButtonTimer)) {
    // Shown after 2 seconds; a later delayed call only changes which button.
    progressButtonPending = name;
    if (!progressButtonTimer) {
      progressButtonTimer = setTimeout(function () {
        progressButtonTimer = null;
        pvt_showProgressButton(progressButtonPending, 1000);
        progressButtonPending = null;
      }, 2000);
    }
    return;
  }
  if (progressButtonTimer) clearTimeout(progressButtonTimer);
  progressButtonTimer = null;
  progressButtonPending = null;
  pvt_showProgressButton(name, name === "CANCEL" ? 1000 : 0);
}

// The update waits for the user: a "RETRY" or "CONTINUE" button shows.
function isUpdatePaused() {
  return Launcher.progressButton === "RETRY" || Launcher.progressButton === "CONTINUE";
}

// --- play button -------------------------------------------------------------

function pvt_applyPlayLook() {
  var button = $("#play_button");
  button.toggleClass("play-safe", Launcher.playKind === "safe").toggleClass("play-normal", Launcher.playKind !== "safe");
  button.toggleClass("disabled", !Launcher.playEnabled);
  button.prop("disabled", !Launcher.playEnabled);
  $("#play_menu_button").prop("disabled", !Launcher.playEnabled);
  if (!Launcher.playEnabled) $("#launch_menu").addClass("hidden");
}

function setLaunchButtonEnabled(enabled) {
  Launcher.playEnabled = enabled === "TRUE";
  pvt_applyPlayLook();
}

// "normal" or "safe": the play button's kind, kept when it is enabled or disabled.
function setPlayButtonKind(kind) {
  Launcher.playKind = kind === "safe" ? "safe" : "normal";
  pvt_applyPlayLook();
}

function InitLaunchTypes(json) {
  var menu = document.getElementById("launch_menu");
  while (menu.firstChild) menu.removeChild(menu.firstChild);
  Launcher.launchTypes = {};
  var types = null;
  try {
    types = JSON.parse(json).launch_types;
  } catch (e) {
    types = null;
  }
  var count = 0;
  if (types && typeof types === "object") {
    Object.keys(types).forEach(function (key) {
      var type = types[key] || {};
      Launcher.launchTypes[key] = type;
      var item = document.createElement("div");
      item.className = "launch-type";
      item.setAttribute("data-key", key);
      var heading = document.createElement("div");
      heading.className = "heading";
      heading.textContent = type.description_heading || key;
      item.appendChild(heading);
      if (type.description_paragraph) {
        var paragraph = document.createElement("div");
        paragraph.className = "paragraph";
        paragraph.textContent = type.description_paragraph;
        item.appendChild(paragraph);
      }
      menu.appendChild(item);
      ++count;
    });
  }
  $("#play_area").toggleClass("has-launch-types", count > 0);
}

function pvt_contentType(key) {
  var content = Launcher.content;
  return content && content.content_type && content.content_type[key] ? content.content_type[key] : null;
}

function pvt_sendPlay(launchOptions) {
  doCMD({ cmd: "PCMD_ON_PLAY", launch_options: launchOptions || "" });
}

// Plays, after asking when the chosen content is not ready yet and the update goes on.
function play(launchOptions) {
  if (!Launcher.playEnabled) return;
  $("#launch_menu").addClass("hidden");
  var content = Launcher.content;
  var selected = pvt_contentType(Launcher.selectedContent);
  if (selected && selected.ready === "false" && content && content.force_completed === "false" && !isUpdatePaused()) {
    var active = pvt_contentType(content.active_type) || {};
    var dialog = $("#play_question");
    dialog.find(".mb-text").text(active.play_dialog_text || "");
    openModal(dialog, active.play_dialog_title, {
      buttons: [
        {
          text: getLocalized("Play"),
          "class": "primary",
          click: function () {
            dialog.dialog("close");
            pvt_sendPlay(launchOptions);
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
    return;
  }
  pvt_sendPlay(launchOptions);
}

// --- content list, logo overlay, play-button alert ---------------------------

var playAlertTimer = null;
var playAlertClosedForGood = false;
var lastActive = { type: null, ready: null };

function pvt_closePlayAlert() {
  if (playAlertTimer) clearTimeout(playAlertTimer);
  playAlertTimer = null;
  $("#play_alert").addClass("hidden");
}

function pvt_openPlayAlert() {
  playAlertTimer = null;
  if (playAlertClosedForGood) return;
  var active = pvt_contentType(Launcher.content.active_type) || {};
  $("#play_alert .title").text(active.part_complete_button_tooltip_title || "");
  $("#play_alert .text").text(active.part_complete_install_next_button_force_tooltip || "");
  $("#play_tooltip").addClass("hidden");
  $("#play_alert").removeClass("hidden");
}

function pvt_updatePlayAlert() {
  var content = Launcher.content;
  var selected = pvt_contentType(Launcher.selectedContent);
  var active = pvt_contentType(content.active_type);
  if (selected && active && selected.ready !== "true" && active.ready === "true") {
    if (playAlertTimer || !$("#play_alert").hasClass("hidden")) return;
    if (!$("#play_tooltip").hasClass("hidden")) pvt_openPlayAlert();
    else playAlertTimer = setTimeout(pvt_openPlayAlert, 2000);
  } else {
    pvt_closePlayAlert();
  }
}

function CloseClientAlertPermanently() {
  playAlertClosedForGood = true;
  pvt_closePlayAlert();
}

function updateContentList(json) {
  var data;
  try {
    data = JSON.parse(json);
  } catch (e) {
    return;
  }
  if (!data || !data.content) return;
  var content = data.content;
  Launcher.content = content;
  Launcher.selectedContent = content.switch_to_type ? content.switch_to_type : content.active_type;

  var overlay = content.logo_overlay || {};
  $("#logo_overlay").text(overlay.text || "").toggleClass("hidden", !overlay.text);
  var tip = [overlay.tooltip_title, overlay.tooltip_paragraph].filter(function (t) { return t; }).join("\n");
  $("#logo, #logo_overlay").attr("title", tip);

  var active = pvt_contentType(content.active_type);
  var activeReady = active ? active.ready : null;
  if (lastActive.type !== content.active_type || lastActive.ready !== activeReady) {
    lastActive = { type: content.active_type, ready: activeReady };
    pvt_updatePlayAlert();
  }
}

// --- news, slides ------------------------------------------------------------

function setDynamicContent(html, installationId) {
  Launcher.installationId = installationId || "";
  html = String(html || "");
  if (html.indexOf("b-dinamic-background") >= 0) {
    var news = document.getElementById("news_content");
    // Fetched markup goes into a sandboxed frame of its own: no script runs in it,
    // and it can neither reach this page nor send the launcher commands.
    var frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "");
    frame.setAttribute("srcdoc", html);
    frame.setAttribute("scrolling", "no");
    frame.className = "news-frame";
    news.innerHTML = "";
    news.appendChild(frame);
    $("#news_error, #news_default").addClass("hidden");
    if (Launcher.installMode) $(news).removeClass("hidden").show();
    else $(news).hide().removeClass("hidden").fadeIn(600);
  } else {
    $("#news_content").addClass("hidden");
    $("#news_default").addClass("hidden");
    $("#news_error").removeClass("hidden");
  }
}

var carouselTimer = null;

function setCarousel(html, folder) {
  Launcher.slidesFolder = folder || "";
  html = String(html || "");
  if (html.indexOf("b-carousel") < 0) return;
  var carousel = document.getElementById("carousel");
  carousel.innerHTML = html;
  $(carousel).removeClass("hidden");
  Launcher.installMode = true;
  $("body").addClass("install-mode");
  pvt_applyLangChoice();
  var slides = $(carousel).find(".b-carousel").first().children();
  if (carouselTimer) clearInterval(carouselTimer);
  carouselTimer = null;
  if (slides.length > 1) {
    var current = 0;
    slides.hide().eq(0).show();
    carouselTimer = setInterval(function () {
      slides.eq(current).fadeOut(800);
      current = (current + 1) % slides.length;
      slides.eq(current).fadeIn(800);
    }, 7000);
  }
}

// --- options the launcher sets -----------------------------------------------

function setOptionsAutoUpdateType(text) {
  Launcher.autoUpdate = text === "ENABLE";
}

function setOptionsSeedingMode(text) {
  // Only ever turned off here.
  if (text !== "ENABLE") Launcher.seeding = false;
}

function setOptionsDisplaySeedingMode(text) {
  $("#seeding_options").toggleClass("hidden", text === "HIDE");
}

function setOptionsTorrentPort(port) {
  var value = parseInt(port, 10);
  if (!isNaN(value)) Launcher.torrentPort = value;
}

function setLaunchCount(count) {
  var value = parseInt(count, 10);
  if (!isNaN(value)) Launcher.launchCount = value;
}

function setUpdateURL(url) {
  url = String(url || "");
  var last = url.charAt(url.length - 1);
  if (last === "/" || last === "\\") url = url.substring(0, url.length - 1);
  Launcher.updateUrl = url;
}

function setAutoUpdateControl(state, tooltip) {
  Launcher.autoUpdateControl = state;
  if (state === "DISABLED") {
    $("#auto_update_row").removeClass("hidden").addClass("disabled").attr("title", tooltip || "");
    $("#opt_auto_update").prop("disabled", true);
    $("#auto_update_reason").text(tooltip || "").removeClass("hidden");
  } else if (state === "NONE") {
    $("#auto_update_row").addClass("hidden");
  }
}

function setOpenportsExecutionResult(result, message) {
  var tip = $("#openports_tip");
  tip.text(message || "").removeClass("hidden ok failed").addClass(result === "TRUE" ? "ok" : "failed");
  tip.stop(true, true).show();
  setTimeout(function () {
    tip.fadeOut(300, function () {
      tip.addClass("hidden");
    });
  }, 2000);
}

function setWindowScaling(scale) {
  var value = parseInt(scale, 10);
  Launcher.scale = isNaN(value) ? 0 : value;
  $(".zoom-item").removeClass("current chosen");
  $(".zoom-item[data-scale='" + (Launcher.scale || 1) + "']").addClass("current");
}

function initWindowScalingOptions(json) {
  var list = null;
  try {
    list = JSON.parse(json).zoomlist;
  } catch (e) {
    list = null;
  }
  var choice = document.getElementById("zoom_choice");
  while (choice.firstChild) choice.removeChild(choice.firstChild);
  Launcher.zoomList = list;
  if (!list) {
    $("#zoom_group").addClass("hidden");
    return;
  }
  Object.keys(list).sort(function (a, b) { return a - b; }).forEach(function (key) {
    var entry = list[key] || {};
    var item = document.createElement("div");
    item.className = "zoom-item";
    item.setAttribute("data-scale", key);
    item.textContent = entry.label || key;
    if (entry.enabled !== "true") {
      item.className += " disabled";
      item.title = getLocalized("options_scale_disabled");
    }
    choice.appendChild(item);
  });
  $("#zoom_group").removeClass("hidden");
  setWindowScaling(Launcher.scale);
}

// --- languages ---------------------------------------------------------------

function SelectLang(code) {
  code = String(code || "");
  var body = $("body");
  if (Launcher.lang) body.removeClass(String(Launcher.lang).toLowerCase());
  Launcher.lang = code;
  body.addClass(code.toLowerCase());
  $(".lang-item").removeClass("current chosen");
  $(".lang-item[data-lang='" + code.toLowerCase() + "']").addClass("current");
}

function InitLangs(codes) {
  Launcher.langs = String(codes || "").split(",").filter(function (c) { return c; }).map(function (c) {
    return c.toLowerCase();
  });
  pvt_applyLangChoice();
}

// The page's language items, the launcher's languages only, 8 to a column.
function pvt_applyLangChoice() {
  var columns = document.getElementById("lang_columns");
  var store = document.getElementById("lang_items");
  $(columns).find(".lang-item").appendTo(store);
  while (columns.firstChild) columns.removeChild(columns.firstChild);
  var offered = Launcher.langs.length > 1 && !Launcher.installMode;
  $("#lang_group").toggleClass("hidden", !offered);
  if (!offered) return;
  var column = null;
  var count = 0;
  Launcher.langs.forEach(function (code) {
    var item = $(store).children(".lang-item[data-lang='" + code + "']");
    if (!item.length) return;
    if (count % 8 === 0) {
      column = document.createElement("div");
      column.className = "lang-column";
      columns.appendChild(column);
    }
    column.appendChild(item[0]);
    ++count;
  });
  SelectLang(Launcher.lang);
}

// --- the exit question -------------------------------------------------------

var exitQuestion = null;

function OnWindowClose(title, text) {
  if (exitQuestion) return;
  exitQuestion = ShowMessageBoxExt(title, text, MB_YESNO | MB_ICONQUESTION, true, "OnExitAnswer");
  exitQuestion.on("dialogclose", function () {
    exitQuestion = null;
  });
}

function OnExitAnswer(answer) {
  if (answer === "YES") doCMD({ cmd: "PCMD_ON_EXIT_YES" });
}

// --- the options dialog ------------------------------------------------------

var optionsDialog = null;

function pvt_chosenLang() {
  var chosen = $(".lang-item.chosen").attr("data-lang");
  return chosen ? chosen : Launcher.lang;
}

function pvt_chosenScale() {
  var chosen = $(".zoom-item.chosen").attr("data-scale");
  return chosen ? parseInt(chosen, 10) : Launcher.scale || 1;
}

function pvt_chosenContent() {
  var checked = $("input[name='content_choice']:checked").val();
  return checked ? checked : Launcher.selectedContent;
}

// The port typed, when it is a whole number from 1 to 65535; else null.
function pvt_typedPort() {
  var text = $("#opt_port").val();
  if (!/^[0-9]+$/.test(text)) return null;
  var port = parseInt(text, 10);
  return port >= 1 && port <= 65535 ? port : null;
}

function pvt_fillContentChoice() {
  var list = document.getElementById("content_choice");
  while (list.firstChild) list.removeChild(list.firstChild);
  var content = Launcher.content;
  var keys = [];
  if (content && content.content_type) {
    keys = Object.keys(content.content_type).filter(function (key) {
      return content.content_type[key].selectable === "true";
    });
  }
  $("#content_group").toggleClass("hidden", keys.length < 2);
  keys.forEach(function (key) {
    var type = content.content_type[key];
    var unsupported = type.sys_check === "true" && content.is_wow64 === "false";
    var row = document.createElement("label");
    row.className = "content-item";
    var radio = document.createElement("input");
    radio.type = "radio";
    radio.name = "content_choice";
    radio.value = key;
    radio.checked = key === Launcher.selectedContent;
    radio.disabled = unsupported;
    var text = document.createElement("div");
    var name = document.createElement("div");
    name.textContent = unsupported ? type.description_not_supported_system || type.description : type.description;
    text.appendChild(name);
    if (type.extended_description && !unsupported) {
      var more = document.createElement("div");
      more.className = "description-extended";
      more.textContent = type.extended_description;
      text.appendChild(more);
    }
    row.appendChild(radio);
    row.appendChild(text);
    list.appendChild(row);
  });
}

// Enables the apply button when something differs and no field is invalid;
// shows the restart notice for the options that need a new start.
function onOptionsChanged() {
  if (!optionsDialog) return;
  var port = pvt_typedPort();
  var speed = chosenSpeedLimit();
  var seeding = $("#opt_seeding").prop("checked");
  var portChanged = port !== null && port !== Launcher.torrentPort;
  var langChanged = pvt_chosenLang() !== Launcher.lang;
  var seedingChanged = seeding !== Launcher.seeding;
  var changed =
    portChanged || langChanged || seedingChanged ||
    (speed !== null && speed !== Launcher.speedLimit) ||
    pvt_chosenScale() !== (Launcher.scale || 1) ||
    $("#opt_auto_update").prop("checked") !== Launcher.autoUpdate ||
    pvt_chosenContent() !== Launcher.selectedContent;
  var invalid = speed === null || (port === null && !$("#seeding_options").hasClass("hidden") && seeding);
  $("#options_restart_notice").toggleClass("hidden", !(portChanged || langChanged || seedingChanged));
  $("#btn_options_save").prop("disabled", !changed || invalid);
}

function pvt_applyOptions() {
  if ($("#btn_options_save").prop("disabled")) return;
  var port = pvt_typedPort();
  var speed = chosenSpeedLimit();
  doCMD({
    cmd: "PCMD_ON_CHANGE_OPTIONS",
    seeding_mode: $("#opt_seeding").prop("checked") ? "ENABLE" : "DISABLE",
    torrent_port: port === null ? Launcher.torrentPort : port,
    content: pvt_chosenContent(),
    lang: pvt_chosenLang(),
    downloading_speed_limit: speed === null ? Launcher.speedLimit : speed,
    window_scaling_percent: pvt_chosenScale(),
    auto_update_type: $("#opt_auto_update").prop("checked") ? "ENABLE" : "DISABLE"
  });
  closeOptionsDialog();
}

function pvt_showOptionsTab(name) {
  $(".options-tabs li").removeClass("current").filter("[data-tab='" + name + "']").addClass("current");
  $(".options-page").removeClass("current").filter("#options_" + name).addClass("current");
}

function openOptionsDialog() {
  if (optionsDialog) return;
  $(".lang-item, .zoom-item").removeClass("chosen");
  SelectLang(Launcher.lang);
  setWindowScaling(Launcher.scale);
  pvt_fillContentChoice();
  fillSpeedChoice(Launcher.speedLimit);
  $("#speed_limit_label").text(speedLimitLabel(Launcher.speedLimit));
  $("#opt_auto_update").prop("checked", Launcher.autoUpdate);
  $("#opt_seeding").prop("checked", Launcher.seeding);
  $("#opt_port").val(String(Launcher.torrentPort)).removeClass("invalid");
  $("#options_restart_notice").addClass("hidden");
  pvt_showOptionsTab("basic");
  optionsDialog = $("#options_dialog");
  openModal(optionsDialog, getLocalized("options_title"), {
    width: 560,
    buttons: [
      { id: "btn_options_save", text: getLocalized("options_save"), "class": "primary", click: pvt_applyOptions },
      { id: "btn_options_cancel", text: getLocalized("options_cancel"), click: closeOptionsDialog }
    ],
    close: function () {
      optionsDialog.dialog("destroy").addClass("hidden");
      optionsDialog = null;
    }
  });
  onOptionsChanged();
}

function closeOptionsDialog() {
  if (optionsDialog) optionsDialog.dialog("close");
}

var portCheckTimer = null;

function pvt_bindOptions() {
  $("#btn_options").on("click", openOptionsDialog);
  $(".options-tabs li").on("click", function () {
    pvt_showOptionsTab($(this).attr("data-tab"));
  });
  $("#lang_columns").on("click", ".lang-item", function () {
    $(".lang-item").removeClass("chosen");
    if ($(this).attr("data-lang") !== Launcher.lang) $(this).addClass("chosen");
    onOptionsChanged();
  });
  $("#zoom_choice").on("click", ".zoom-item:not(.disabled)", function () {
    $(".zoom-item").removeClass("chosen");
    if (parseInt($(this).attr("data-scale"), 10) !== (Launcher.scale || 1)) $(this).addClass("chosen");
    onOptionsChanged();
  });
  $("#content_choice").on("change", "input", onOptionsChanged);
  $("#opt_auto_update, #opt_seeding").on("change", onOptionsChanged);
  bindSpeedChoice();
  var port = $("#opt_port");
  port.on("input", function () {
    var digits = this.value.replace(/[^0-9]/g, "");
    if (digits !== this.value) this.value = digits;
  });
  port.on("focus", function () {
    if (portCheckTimer) clearInterval(portCheckTimer);
    portCheckTimer = setInterval(function () {
      port.toggleClass("invalid", pvt_typedPort() === null);
      onOptionsChanged();
    }, 100);
  });
  port.on("blur", function () {
    if (portCheckTimer) clearInterval(portCheckTimer);
    portCheckTimer = null;
    if (pvt_typedPort() === null) port.val(String(Launcher.torrentPort));
    port.removeClass("invalid");
    onOptionsChanged();
  });
  $("#btn_open_ports").on("click", function () {
    doCMD({ cmd: "PCMD_ON_OPEN_PORTS" });
  });
  $("#btn_integrity").on("click", showIntegrityDialog);
}

// --- the page's own controls -------------------------------------------------

function pvt_bindControls() {
  $("#btn_close").on("click", function () {
    doCMD({ cmd: "PCMD_ON_EXIT" });
  });
  $("#btn_minimize").on("click", function () {
    doCMD({ cmd: "PCMD_ON_MINIMIZE" });
  });
  $("#pbtn_CANCEL").on("click", function () {
    doCMD({ cmd: "PCMD_ON_CANCEL" });
  });
  $("#pbtn_CONTINUE").on("click", function () {
    doCMD({ cmd: "PCMD_ON_CONTINUE" });
  });
  $("#pbtn_RETRY").on("click", function () {
    doCMD({ cmd: "PCMD_ON_RETRY" });
  });
  $("#play_button").on("click", function () {
    play("");
  });
  $("#play_menu_button").on("click", function (event) {
    event.stopPropagation();
    if (Launcher.playEnabled) $("#launch_menu").toggleClass("hidden");
  });
  $("#launch_menu").on("click", ".launch-type", function () {
    play($(this).attr("data-key"));
  });
  $(document).on("click", function (event) {
    if (!$(event.target).closest("#launch_menu, #play_menu_button").length) $("#launch_menu").addClass("hidden");
  });
  $("#play_alert .close").on("click", CloseClientAlertPermanently);
  $("#play_button").on("mouseenter", function () {
    var selected = pvt_contentType(Launcher.selectedContent);
    if (!selected || !selected.description || !$("#play_alert").hasClass("hidden")) return;
    $("#play_tooltip .title").text(selected.description);
    $("#play_tooltip .text").text(selected.extended_description || "");
    $("#play_tooltip").removeClass("hidden");
  }).on("mouseleave", function () {
    $("#play_tooltip").addClass("hidden");
  });

  // Dragging the window by the header, the footer or a dialog's shade.
  $(document).on("mousedown", "#header, #footer, .ui-widget-overlay", function (event) {
    if (event.which !== 1 || $(event.target).closest("a, button, input, select, .b-no-draggable").length) return;
    doCMD({ cmd: "PCMD_ON_STARTDRAG", x: event.clientX, y: event.clientY });
  });
}

function pvt_bindKeys() {
  $(document).on("keydown", function (event) {
    var code = event.keyCode || event.which;
    // No zooming by keys: the launcher zooms the page itself.
    if (event.ctrlKey && (code === 187 || code === 189 || code === 107 || code === 109 ||
                          event.key === "+" || event.key === "-" || event.key === "=")) {
      event.preventDefault();
      return;
    }
    if (code === 13 && Launcher.playEnabled && !isDialogOpen() && !$(event.target).is("input, select, button")) {
      event.preventDefault();
      play("");
    }
  });
  window.addEventListener("wheel", function (event) {
    if (event.ctrlKey) event.preventDefault();
  }, { passive: false });
  // Links act only through their handlers; nothing is dragged out of the page.
  $(document).on("click", "a", function (event) {
    event.preventDefault();
  });
  $(document).on("dragstart", "a, img", function (event) {
    event.preventDefault();
  });
}

function OnLoad() {
  pvt_bindKeys();
  pvt_bindControls();
  pvt_bindOptions();
  setProgress(0, "", "");
  setStatusMsg("", "NORMAL");
  setProgressButton("NONE", "FALSE");
  setLaunchButtonEnabled("FALSE");
  setPlayButtonKind("normal");
  pvt_applyLangChoice();
  doCMD({ cmd: "PCMD_ON_LOAD_LAUNCHER" });
}
