/* Date picker for the date-range fields of the search form.
 *
 * The form's buttons call displayDatePicker(fieldName, anchor, order): the
 * field is the input named fieldName (vesk_datefrom or vesk_dateto), anchor
 * is false (show the calendar below the field) or an element to show it
 * below, and order is "dmy" (day/month/year) or "mdy" (month/day/year), the
 * order the search program reads back. Picking a day writes it as
 * dd/mm/yyyy or mm/dd/yyyy into the field. The calendar is keyboard
 * operable: arrow keys move by day and week, Page Up/Down by month, Enter
 * picks, Escape closes. Its style comes from vesk_datepicker.css next to the
 * search program; the few rules it needs to work are set inline.
 */
(function () {
  "use strict";

  var MONTHS = ["January", "February", "March", "April", "May", "June", "July",
                "August", "September", "October", "November", "December"];
  var DAYS = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"];
  var state = null;  // {field, order, year, month, focusDay, box}

  function pad(n) { return (n < 10 ? "0" : "") + n; }

  function daysIn(year, month) { return new Date(year, month + 1, 0).getDate(); }

  // Reads the field's date in the given order; null when it holds none.
  function parseDate(text, order) {
    var m = /^\s*(\d{1,2})\/(\d{1,2})\/(\d{4})\s*$/.exec(text || "");
    if (!m) return null;
    var a = parseInt(m[1], 10), b = parseInt(m[2], 10), y = parseInt(m[3], 10);
    var day = order === "mdy" ? b : a, month = (order === "mdy" ? a : b) - 1;
    if (month < 0 || month > 11 || day < 1 || day > daysIn(y, month)) return null;
    return new Date(y, month, day);
  }

  function formatDate(date, order) {
    var d = pad(date.getDate()), m = pad(date.getMonth() + 1), y = String(date.getFullYear());
    return order === "mdy" ? m + "/" + d + "/" + y : d + "/" + m + "/" + y;
  }

  function loadStyleSheet() {
    if (document.getElementById("vesk_datepicker_css")) return;
    var link = document.createElement("link");
    link.id = "vesk_datepicker_css";
    link.rel = "stylesheet";
    link.href = "vesk_datepicker.css";
    (document.head || document.getElementsByTagName("head")[0]).appendChild(link);
  }

  function close(returnFocus) {
    if (!state) return;
    if (state.box.parentNode) state.box.parentNode.removeChild(state.box);
    document.removeEventListener("mousedown", onOutside, true);
    var field = state.field;
    state = null;
    if (returnFocus && field) field.focus();
  }

  function onOutside(ev) {
    if (state && !state.box.contains(ev.target) && ev.target !== state.field) close(false);
  }

  function pick(day) {
    var date = new Date(state.year, state.month, day);
    state.field.value = formatDate(date, state.order);
    close(true);
  }

  function shiftMonth(delta) {
    var m = state.month + delta, y = state.year;
    while (m < 0) { m += 12; y -= 1; }
    while (m > 11) { m -= 12; y += 1; }
    state.year = y;
    state.month = m;
    state.focusDay = Math.min(state.focusDay, daysIn(y, m));
    render(true);
  }

  function moveFocus(deltaDays) {
    var date = new Date(state.year, state.month, state.focusDay + deltaDays);
    state.year = date.getFullYear();
    state.month = date.getMonth();
    state.focusDay = date.getDate();
    render(true);
  }

  function button(text, label, handler) {
    var b = document.createElement("button");
    b.type = "button";
    b.appendChild(document.createTextNode(text));
    if (label) b.setAttribute("aria-label", label);
    b.onclick = function (ev) { ev.preventDefault(); handler(); };
    return b;
  }

  function render(focusGrid) {
    var box = state.box;
    while (box.firstChild) box.removeChild(box.firstChild);

    var head = document.createElement("div");
    head.className = "vesk_dp_head";
    head.appendChild(button("\u2039", "Previous month", function () { shiftMonth(-1); }));
    var title = document.createElement("span");
    title.className = "vesk_dp_title";
    title.id = "vesk_dp_title";
    title.setAttribute("aria-live", "polite");
    title.appendChild(document.createTextNode(MONTHS[state.month] + " " + state.year));
    head.appendChild(title);
    head.appendChild(button("\u203a", "Next month", function () { shiftMonth(1); }));
    box.appendChild(head);

    var table = document.createElement("table");
    table.className = "vesk_dp_grid";
    table.setAttribute("role", "grid");
    table.setAttribute("aria-labelledby", "vesk_dp_title");
    var row = document.createElement("tr");
    for (var i = 0; i < 7; i++) {
      var th = document.createElement("th");
      th.scope = "col";
      th.appendChild(document.createTextNode(DAYS[i]));
      row.appendChild(th);
    }
    var thead = document.createElement("thead");
    thead.appendChild(row);
    table.appendChild(thead);

    var tbody = document.createElement("tbody");
    var first = (new Date(state.year, state.month, 1).getDay() + 6) % 7;  // Monday first
    var count = daysIn(state.year, state.month);
    var today = new Date();
    var chosen = parseDate(state.field.value, state.order);
    var focusCell = null;
    row = document.createElement("tr");
    for (i = 0; i < first; i++) row.appendChild(document.createElement("td"));
    for (var day = 1; day <= count; day++) {
      if ((first + day - 1) % 7 === 0 && day > 1) {
        tbody.appendChild(row);
        row = document.createElement("tr");
      }
      var td = document.createElement("td");
      var b = button(String(day), day + " " + MONTHS[state.month] + " " + state.year,
                     (function (d) { return function () { pick(d); }; })(day));
      b.className = "vesk_dp_day";
      b.tabIndex = day === state.focusDay ? 0 : -1;
      if (today.getFullYear() === state.year && today.getMonth() === state.month &&
          today.getDate() === day) b.className += " vesk_dp_today";
      if (chosen && chosen.getFullYear() === state.year && chosen.getMonth() === state.month &&
          chosen.getDate() === day) {
        b.className += " vesk_dp_selected";
        b.setAttribute("aria-pressed", "true");
      }
      if (day === state.focusDay) focusCell = b;
      td.appendChild(b);
      row.appendChild(td);
    }
    tbody.appendChild(row);
    table.appendChild(tbody);
    box.appendChild(table);

    var foot = document.createElement("div");
    foot.className = "vesk_dp_foot";
    foot.appendChild(button("Today", null, function () {
      var t = new Date();
      state.year = t.getFullYear();
      state.month = t.getMonth();
      pick(t.getDate());
    }));
    foot.appendChild(button("Clear", null, function () { state.field.value = ""; close(true); }));
    foot.appendChild(button("Close", null, function () { close(true); }));
    box.appendChild(foot);

    if (focusGrid && focusCell) focusCell.focus();
  }

  function onKey(ev) {
    if (!state) return;
    var key = ev.key || ev.keyCode;
    var handled = true;
    switch (key) {
      case "Escape": case "Esc": case 27: close(true); break;
      case "ArrowLeft": case "Left": case 37: moveFocus(-1); break;
      case "ArrowRight": case "Right": case 39: moveFocus(1); break;
      case "ArrowUp": case "Up": case 38: moveFocus(-7); break;
      case "ArrowDown": case "Down": case 40: moveFocus(7); break;
      case "PageUp": case 33: shiftMonth(-1); break;
      case "PageDown": case 34: shiftMonth(1); break;
      default: handled = false;
    }
    if (handled && ev.preventDefault) ev.preventDefault();
  }

  function position(box, anchor) {
    var rect = anchor.getBoundingClientRect();
    var scrollX = window.pageXOffset || document.documentElement.scrollLeft || 0;
    var scrollY = window.pageYOffset || document.documentElement.scrollTop || 0;
    var left = rect.left + scrollX;
    var maxLeft = scrollX + (document.documentElement.clientWidth || 320) - 260;
    box.style.left = Math.max(scrollX, Math.min(left, maxLeft)) + "px";
    box.style.top = (rect.bottom + scrollY + 2) + "px";
  }

  window.displayDatePicker = function (fieldName, anchor, order) {
    var field = document.getElementsByName(fieldName)[0] || document.getElementById(fieldName);
    if (!field) return false;
    if (state && state.field === field) { close(true); return false; }
    close(false);
    loadStyleSheet();
    order = order === "mdy" ? "mdy" : "dmy";
    var start = parseDate(field.value, order) || new Date();

    var box = document.createElement("div");
    box.className = "vesk_datepicker";
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-modal", "false");
    box.setAttribute("aria-label", "Choose a date");
    box.style.position = "absolute";
    box.style.zIndex = "1000";
    box.style.background = "#fff";
    box.onkeydown = onKey;
    document.body.appendChild(box);
    position(box, anchor && anchor.getBoundingClientRect ? anchor : field);

    state = {field: field, order: order, year: start.getFullYear(), month: start.getMonth(),
             focusDay: start.getDate(), box: box};
    render(true);
    document.addEventListener("mousedown", onOutside, true);
    return false;
  };
})();
