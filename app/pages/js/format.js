// Texts the page shows for times and song records.
window.Format = {
    // m:ss, or h:mm:ss for an hour or more.
    time: function (milliseconds) {
        var total = Math.max(0, Math.floor((Number(milliseconds) || 0) / 1000));
        var hours = Math.floor(total / 3600);
        var minutes = Math.floor(total / 60) % 60;
        var seconds = ("0" + (total % 60)).slice(-2);
        return hours > 0 ? hours + ":" + ("0" + minutes).slice(-2) + ":" + seconds : minutes + ":" + seconds;
    }
};
